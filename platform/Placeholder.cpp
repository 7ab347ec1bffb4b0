// Replaced by the platform modules.
