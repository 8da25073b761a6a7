// Linux side of the window API: the few window-system types and calls a
// program of this kind is written against, ours (window_table.cpp answers
// them); the Windows side is window_api/windows/winapi.h. Handles are 32-bit
// numbers, 0 meaning none, as on the platform the program also builds for.
#pragma once

#include <cstdint>

typedef std::uint32_t HWND;
typedef void* HINSTANCE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef int BOOL;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI
#define SW_SHOWNORMAL 1
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWMAXIMIZED 3

constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;

// Synchronous: returns when the window has handled the message. An unknown
// handle, a destroyed window or a message the window does not know gives 0.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
