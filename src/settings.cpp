// SPDX-License-Identifier: MIT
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

// Stops at the terminating zero at the latest, as that is not white space.
const char* SkipSpace(const char* text) {
  while (IsSpace(*text)) {
    ++text;
  }
  return text;
}

// Returns its argument unchanged where no digit stands, which ReadReal uses to tell an empty digit
// run.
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
  // The test for 0 comes first because strchr also finds the string's own terminator, which would
  // make an empty argument an option.
  const bool known = option != 0 && std::strchr("LTBPDCRXSFN", option) != nullptr;
  return known ? option : '\0';
}

int ValuesOf(char option) {
  return option == 'X' || option == 'S' ? 2 : 1;
}

}  // namespace

// Text after the digits is ignored, so "12pt" reads as 12. Larger numbers wrap: "65546" gives 10
// and "40000" gives -25536.
bool ReadInteger(const char* text, std::int16_t& value) {
  text = SkipSpace(text);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  if (!IsDigit(*text)) {
    return false;
  }
  // Unsigned arithmetic wraps modulo 2^16 by definition, so a digit run of any
  // length keeps exactly its low 16 bits and the parse itself cannot overflow.
  std::uint16_t bits = 0;
  for (; IsDigit(*text); ++text) {
    bits = static_cast<std::uint16_t>(bits * 10U + static_cast<unsigned>(*text - '0'));
  }
  if (negative) {
    // Negates modulo 2^16: for "-1" the bits become 65535, which is -1 as a signed value, and
    // "-32768" comes out exactly.
    bits = static_cast<std::uint16_t>(0U - bits);
  }
  value = static_cast<std::int16_t>(bits);
  return true;
}

bool ReadReal(const char* text, double& value) {
  text = SkipSpace(text);
  const char* mantissa = text;
  if (*mantissa == '-' || *mantissa == '+') {
    ++mantissa;
  }
  const char* after_whole = SkipDigits(mantissa);
  bool has_digits = after_whole != mantissa;
  if (*after_whole == '.') {
    // Lets ".5" through, which has no digit before the point, while a lone "." is refused.
    has_digits = has_digits || IsDigit(after_whole[1]);
  }
  if (!has_digits) {
    return false;  // also "nan", "inf" and the like: not a decimal number
  }
  // strtod reads the same decimal form, but it would also take a hexadecimal
  // number; of "0x10" only the 0 is a decimal number.
  if (mantissa[0] == '0' && (mantissa[1] == 'x' || mantissa[1] == 'X')) {
    value = *text == '-' ? -0.0 : 0.0;
    return true;
  }
  // "1e999" becomes 0.0 here, and ReadCommandLine then refuses it as a scale out of range.
  const double number = std::strtod(text, nullptr);
  value = std::isinf(number) ? 0.0 : number;  // the printer knows no infinity
  return true;
}

bool ScaleInRange(double value) {
  const double size = std::fabs(value);
  return size >= kSmallestScale && size <= kLargestScale;
}

bool IsPostScriptName(const char* text) {
  for (; *text != 0; ++text) {
    const char c = *text;
    // A byte with the high bit set fails one of the two comparisons whether char is signed or not.
    // A space is refused because it would end the name and leave the rest as separate tokens.
    if (c < 0x21 || c > 0x7E || std::strchr("()<>[]{}/%", c) != nullptr) {
      return false;
    }
  }
  return true;
}

// Walks the arguments once, storing values in settings as it goes, so a repeated option takes its
// last value. It stops at the first error, with the values read up to then already stored;
// settings is therefore complete only when error is None and a document was requested.
CommandLineResult ReadCommandLine(int number_of_arguments, const char* const* arguments,
                                  PageSettings& settings) {
  CommandLineResult result;
  int count = 1;
  while (count < number_of_arguments) {
    const char* const argument = arguments[count];
    // Compared before the option letter is looked up, as a dash names no option and the argument
    // would just be skipped. In "F --help" the text is consumed as the font value and does not get
    // here.
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
      result.request = argument[2] == 'h' ? CommandLineRequest::Help : CommandLineRequest::Version;
      return result;
    }
    const char letter = argument[0];
    const char option = OptionOf(letter);
    // Skips one argument only, so the one after it is examined as a possible option itself.
    if (option == 0) {
      ++count;
      continue;
    }
    const int values = ValuesOf(option);
    // Filled in before the checks so that every error return below carries them; they also remain
    // set after an option that was read without error.
    result.option = letter;
    result.values_needed = values;
    result.argument = argument;
    // For "X 10" alone, 3 - 1 - 1 = 1 argument is left where two are needed.
    if (number_of_arguments - count - 1 < values) {
      result.error = CommandLineError::MissingValue;
      return result;
    }
    const char* const value = arguments[count + 1];
    const char* const second = values == 2 ? arguments[count + 2] : nullptr;
    const char* refused = nullptr;  // the first value that is no number
    // Once a value is refused the later ones are not read, so refused keeps pointing to the first
    // bad one.
    const auto integer = [&refused](const char* text, std::int16_t& field) {
      if (refused == nullptr && !ReadInteger(text, field)) {
        refused = text;
      }
    };
    const auto real = [&refused](const char* text, double& field) {
      if (refused == nullptr && !ReadReal(text, field)) {
        refused = text;
      }
    };
    switch (option) {
      case 'L': integer(value, settings.LeftMargin); break;
      case 'T': integer(value, settings.TopofPagePoints); break;
      case 'B': integer(value, settings.BottomPageLimit); break;
      case 'P': integer(value, settings.TypefacePointSize); break;
      case 'D': integer(value, settings.Leading); break;
      case 'C': integer(value, settings.XColWidth); break;
      case 'R': integer(value, settings.PageOrientationAngle); break;
      case 'N':
        integer(value, settings.Npapertray);
        // Marks the tray as given whatever its number, which is what WritePageSetup tests.
        settings.Upapertray = 1;
        break;
      case 'X':
        integer(value, settings.PageTranslateX);
        integer(second, settings.PageTranslateY);
        break;
      case 'S':
        real(value, settings.ScalingX);
        real(second, settings.ScalingY);
        break;
      // OptionOf lets only eleven letters through and the other ten have their own case, so a
      // letter added there needs a case here too.
      default: {  // F
        const std::size_t length = std::strlen(value);
        // A name of 40 characters is refused because the terminating zero needs the last byte of
        // the field.
        if (length >= sizeof settings.TypeFaceFont) {
          result.error = CommandLineError::FontNameTooLong;
          result.argument = value;
          return result;
        }
        if (!IsPostScriptName(value)) {
          result.error = CommandLineError::FontNameNotAName;
          result.argument = value;
          return result;
        }
        std::memcpy(settings.TypeFaceFont, value, length + 1);
        break;
      }
    }
    // Values that no interpreter can print are refused with the number ones.
    const char* const bad_scale = option != 'S'                      ? nullptr
                                  : !ScaleInRange(settings.ScalingX) ? value
                                  : !ScaleInRange(settings.ScalingY) ? second
                                                                     : nullptr;
    // A value that is no number takes precedence over a scale out of range, because after a
    // refusal the scale fields may still hold earlier values.
    result.value = refused != nullptr ? refused : bad_scale != nullptr ? bad_scale : value;
    if (refused != nullptr) {
      result.error = CommandLineError::NotANumber;
    } else if (option == 'P' && settings.TypefacePointSize == 0) {
      result.error = CommandLineError::ZeroTypeSize;
    } else if (option == 'C' && settings.XColWidth == 0) {
      result.error = CommandLineError::ZeroTabWidth;
    } else if (bad_scale != nullptr) {
      result.error = CommandLineError::ScaleOutOfRange;
    }
    if (result.error != CommandLineError::None) {
      return result;
    }
    // Steps over the option and its values, so a value that looks like an option letter is not
    // read as one.
    count += 1 + values;
  }
  return result;
}
