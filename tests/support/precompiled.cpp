// Compiles the tests' precompiled header (GoogleTest and the standard headers most tests
// include); every test program reuses it instead of parsing those headers again.
