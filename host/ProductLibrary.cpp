// The stand-in installation's product library (Lib/libvarnu3.so): the real
// library carries the product's engine; this one only tells which suite it
// stands in for.
extern "C" __attribute__((visibility("default"))) const char* varnu3_suite_version()
{
    return VARNU_STANDIN_SUITE_VERSION;
}
