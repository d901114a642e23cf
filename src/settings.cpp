#include "settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

const char* SkipSpace(const char* text) {
  while (IsSpace(*text)) {
    ++text;
  }
  return text;
}

const char* SkipDigits(const char* text) {
  while (IsDigit(*text)) {
    ++text;
  }
  return text;
}

// The option an argument's first character names, in upper case; 0 for none.
// Only ASCII letters have a case here: a byte with the high bit set is no option.
char OptionOf(char first) {
  const char option = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const bool known = option != 0 && std::strchr("LTBPDCRXSFN", option) != nullptr;
  return known ? option : '\0';
}

int ValuesOf(char option) {
  return option == 'X' || option == 'S' ? 2 : 1;
}

}  // namespace

std::int16_t ReadInteger(const char* text) {
  text = SkipSpace(text);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // Unsigned arithmetic wraps modulo 2^16 by definition, so a digit run of any
  // length keeps exactly its low 16 bits and the parse itself cannot overflow.
  std::uint16_t value = 0;
  for (; IsDigit(*text); ++text) {
    value = static_cast<std::uint16_t>(value * 10U + static_cast<unsigned>(*text - '0'));
  }
  if (negative) {
    value = static_cast<std::uint16_t>(0U - value);
  }
  return static_cast<std::int16_t>(value);
}

double ReadReal(const char* text) {
  text = SkipSpace(text);
  const char* mantissa = text;
  if (*mantissa == '-' || *mantissa == '+') {
    ++mantissa;
  }
  const char* after_whole = SkipDigits(mantissa);
  bool has_digits = after_whole != mantissa;
  if (*after_whole == '.') {
    has_digits = has_digits || IsDigit(after_whole[1]);
  }
  if (!has_digits) {
    return 0.0;  // also "nan", "inf" and the like: not a decimal number
  }
  // strtod reads the same decimal form, but it would also take a hexadecimal
  // number; of "0x10" only the 0 is a decimal number.
  if (mantissa[0] == '0' && (mantissa[1] == 'x' || mantissa[1] == 'X')) {
    return *text == '-' ? -0.0 : 0.0;
  }
  const double value = std::strtod(text, nullptr);
  return std::isinf(value) ? 0.0 : value;  // the printer knows no infinity
}

bool IsPostScriptName(const char* text) {
  for (; *text != 0; ++text) {
    const char c = *text;
    if (c < 0x21 || c > 0x7E || std::strchr("()<>[]{}/%", c) != nullptr) {
      return false;
    }
  }
  return true;
}

CommandLineResult ReadCommandLine(int number_of_arguments, const char* const* arguments,
                                  PageSettings& settings) {
  CommandLineResult result;
  int count = 1;
  while (count < number_of_arguments) {
    const char letter = arguments[count][0];
    const char option = OptionOf(letter);
    if (option == 0) {
      ++count;
      continue;
    }
    const int values = ValuesOf(option);
    if (number_of_arguments - count - 1 < values) {
      result = {CommandLineError::MissingValue, letter, values, arguments[count]};
      return result;
    }
    const char* value = arguments[count + 1];
    switch (option) {
      case 'L': settings.LeftMargin = ReadInteger(value); break;
      case 'T': settings.TopofPagePoints = ReadInteger(value); break;
      case 'B': settings.BottomPageLimit = ReadInteger(value); break;
      case 'P': settings.TypefacePointSize = ReadInteger(value); break;
      case 'D': settings.Leading = ReadInteger(value); break;
      case 'C': settings.XColWidth = ReadInteger(value); break;
      case 'R': settings.PageOrientationAngle = ReadInteger(value); break;
      case 'N':
        settings.Npapertray = ReadInteger(value);
        settings.Upapertray = 1;
        break;
      case 'X':
        settings.PageTranslateX = ReadInteger(value);
        settings.PageTranslateY = ReadInteger(arguments[count + 2]);
        break;
      case 'S':
        settings.ScalingX = ReadReal(value);
        settings.ScalingY = ReadReal(arguments[count + 2]);
        break;
      default: {  // F
        const std::size_t length = std::strlen(value);
        if (length >= sizeof settings.TypeFaceFont) {
          result = {CommandLineError::FontNameTooLong, letter, values, value};
          return result;
        }
        if (!IsPostScriptName(value)) {
          result = {CommandLineError::FontNameNotAName, letter, values, value};
          return result;
        }
        std::memcpy(settings.TypeFaceFont, value, length + 1);
        break;
      }
    }
    count += 1 + values;
  }
  return result;
}
