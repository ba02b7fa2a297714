#pragma once

#include <windows.h>

#include <string>

namespace ktz::win32 {

// The core's texts are UTF-8; the system's wide functions take UTF-16. Invalid sequences become
// U+FFFD either way, never a failure.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

// The system's own description of an error code, in UTF-8, without the closing period and line
// break; "Error <n>" when the system has none.
std::string DescripcionError(DWORD codigo);

}  // namespace ktz::win32
