#pragma once
// Conversion of the program's arguments to the UTF-8 the module expects. Plain C++, so the same
// code runs on Windows (over the wide command line) and in the tests here.
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Longest argument taken, in UTF-16 units; Windows' whole command line is no longer than this.
inline constexpr std::size_t kMaxUnidades = 32767;

// UTF-16 to UTF-8. Text that is not valid UTF-16 (a lone surrogate) or longer than kMaxUnidades
// becomes the empty text, so a broken argument can never reach the module half-converted.
std::string utf8DeUtf16(std::u16string_view texto);

// The arguments after the program path, converted one by one.
std::vector<std::string> argumentosUtf8(const std::vector<std::u16string>& linhaDeComando);

} // namespace host
