/*
 * Converts UTF-16 arguments to UTF-8 one code point at a time and drops the first entry, the
 * program path. Each argument is converted on its own, so a refused one becomes an empty entry and
 * the others keep their order.
 */
#include "argumentos.h"

namespace host {

std::string utf8DeUtf16(std::u16string_view texto) {
  if (texto.size() > kMaxUnidades) return {};
  std::string saida;
  // Three bytes a unit is the most needed: a surrogate pair takes two units and gives only four
  // bytes.
  saida.reserve(texto.size() * 3);
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char32_t c = texto[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= texto.size()) return {};
      const char32_t baixo = texto[i + 1];
      if (baixo < 0xDC00 || baixo > 0xDFFF) return {};
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the low half
      // just used.
      c = 0x10000 + ((c - 0xD800) << 10) + (baixo - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};
    }
    if (c < 0x80) {
      saida.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      saida.push_back(static_cast<char>(0xC0 | (c >> 6)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      saida.push_back(static_cast<char>(0xE0 | (c >> 12)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      saida.push_back(static_cast<char>(0xF0 | (c >> 18)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return saida;
}

std::vector<std::string> argumentosUtf8(const std::vector<std::u16string>& linhaDeComando) {
  std::vector<std::string> saida;
  for (std::size_t i = 1; i < linhaDeComando.size(); ++i)
    saida.push_back(utf8DeUtf16(linhaDeComando[i]));
  return saida;
}

} // namespace host
