// The sample product's shared library; running programs of the product hold
// it loaded, which is how an installation in use is recognised.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI brimletVersion() { return 0x00020003; }
