// Base of the engine's components (logger, decoder, encoder, player, input adapters).
#pragma once

#include <string>

namespace ravel {

class TFFBaseComponent {
public:
    virtual ~TFFBaseComponent() = default;
    std::string About;
    std::string Version = "5.1c";
};

} // namespace ravel
