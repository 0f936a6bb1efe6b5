/*
 * Formats a local time as MM-DD-YYYY and HH:MM:SS, both built from zero-padded fields.
 */
#include "console/clock_text.h"

namespace qwk::console {

namespace {

// `value` in exactly `width` decimal digits, with leading zeros.
Text digits(int value, int width) {
  Text text(static_cast<std::size_t>(width), '0');
  // Fills from the right, so digits beyond the width are dropped from the left.
  for (int i = width - 1; i >= 0; --i, value /= 10)
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return text;
}

}  // namespace

Text dateText(const platform::LocalTime& time) {
  return digits(time.month, 2) + "-" + digits(time.day, 2) + "-" + digits(time.year, 4);
}

Text timeText(const platform::LocalTime& time) {
  int total = (time.hours * 60 + time.minutes) * 60 + time.seconds;
  // Rounding the total lets the carry spread: 09:59:59 with 50 hundredths gives 10:00:00.
  if (time.hundredths >= 50) ++total;
  return digits(total / 3600, 2) + ":" + digits(total / 60 % 60, 2) + ":" + digits(total % 60, 2);
}

}  // namespace qwk::console
