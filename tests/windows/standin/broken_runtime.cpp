// A runtime DLL that loads but lacks the entry point: a damaged install.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
