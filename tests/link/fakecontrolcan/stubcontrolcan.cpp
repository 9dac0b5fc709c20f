// The smallest library with the adapter library's calls, every one failing.
// The loader's tests build it without VCI_ReadErrInfo (a library lacking a
// call) and, where the compiler can, as a 32-bit object (a library built for
// another machine). No headers and no C library, so that a bare -m32 build
// needs nothing installed.

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT unsigned VCI_OpenDevice(unsigned, unsigned, unsigned)
{
    return 0;
}
STUB_EXPORT unsigned VCI_CloseDevice(unsigned, unsigned)
{
    return 0;
}
STUB_EXPORT unsigned VCI_InitCAN(unsigned, unsigned, unsigned, void *)
{
    return 0;
}
STUB_EXPORT unsigned VCI_StartCAN(unsigned, unsigned, unsigned)
{
    return 0;
}
STUB_EXPORT unsigned VCI_ClearBuffer(unsigned, unsigned, unsigned)
{
    return 0;
}
STUB_EXPORT unsigned VCI_Transmit(unsigned, unsigned, unsigned, void *, unsigned)
{
    return 0;
}
STUB_EXPORT unsigned VCI_Receive(unsigned, unsigned, unsigned, void *, unsigned, int)
{
    return 0xFFFFFFFFu;
}
#ifndef STUB_WITHOUT_READERRINFO
STUB_EXPORT unsigned VCI_ReadErrInfo(unsigned, unsigned, unsigned, void *)
{
    return 0;
}
#endif
