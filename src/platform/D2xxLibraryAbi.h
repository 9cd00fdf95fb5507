#pragma once
// How the functions of a vendor-style D2XX library (FT_OpenEx and the rest) are declared: C names,
// the calling convention of the vendor's library (WINAPI on Windows), and, for a library that
// offers them, exported from it. The loader calls through QUORIX_D2XX_CALL; a library built by the
// project puts QUORIX_D2XX_EXPORT before each function it offers.

#ifdef _WIN32
#define QUORIX_D2XX_CALL __stdcall
#define QUORIX_D2XX_EXPORT extern "C" __declspec(dllexport)
#else
#define QUORIX_D2XX_CALL
#define QUORIX_D2XX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
