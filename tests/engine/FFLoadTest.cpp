#include "FFLoad.h"

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "EngineError.h"

using namespace ravel;

TEST(FFLoad, LoadsEverySystemLibraryAndBindsAllFunctions) {
    TFFLoader& loader = FFLoader();
    ASSERT_TRUE(loader.LoadLibs(AllLibs)) << loader.LastErrorMessage();
    EXPECT_TRUE(loader.LibsLoaded(EncoderLibs));
    EXPECT_NE(ff::avcodec_find_encoder_by_name, nullptr);
    EXPECT_NE(ff::avcodec_find_encoder_by_name("mpeg4"), nullptr);
    loader.UnloadLibs(AllLibs);
    EXPECT_FALSE(loader.LibsLoaded(DecoderLibs));
    EXPECT_EQ(ff::avcodec_find_encoder_by_name, nullptr);
    EXPECT_THROW(loader.CheckLibsLoaded(DecoderLibs), EngineError);
}
