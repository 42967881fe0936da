// The system's text of an error code, as a line reads it: "error 193 (Bad EXE format for
// Z:\bin\prog.exe.)". The system's messages hold inserts for the caller to fill ("%1"), which a
// text formatted with its inserts ignored shows as they are; every insert here is filled with
// the subject the error is about. Platform world only (the program and the end-to-end driver).
#pragma once

#include <windows.h>

#include <string>

namespace App {

// "error N (text)"; "error N" when the system has no text for N; "no error code from the system"
// for 0, which names no failure.
inline std::string systemErrorText(DWORD error, const std::string& subject) {
  if (error == 0) return "no error code from the system";
  // An insert is %1 .. %99: every one of them reads the subject. With FORMAT_MESSAGE_ARGUMENT_ARRAY
  // the system reads the arguments as an array, passed where its va_list goes (Winelib names the
  // system's va_list __ms_va_list).
  constexpr size_t kInserts = 99;
  DWORD_PTR inserts[kInserts];
  for (DWORD_PTR& insert : inserts) insert = reinterpret_cast<DWORD_PTR>(subject.c_str());
  char text[1024] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0,
                                      text, sizeof(text), reinterpret_cast<__ms_va_list*>(inserts));
  std::string message(text, length < sizeof(text) ? length : 0);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(error) + (message.empty() ? "" : " (" + message + ")");
}

}  // namespace App
