/*
 * Keeps a grid of cells in memory and a log of the calls that changed it. A drawing call checks
 * any position or size it is given, changes the state, logs itself and then repeats itself on the
 * mirror, if one is set. A flush closes the log as one frame.
 */
#include "support/fake_terminal.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qwk::test {

namespace {

std::string place(int row, int column) {
  return std::to_string(row) + "," + std::to_string(column);
}

}  // namespace

FakeDisplay::FakeDisplay(text::ScreenSize size)
    : size_(size), cells_(static_cast<std::size_t>(size.columns * size.rows)) {}

const text::Cell& FakeDisplay::at(int row, int column) const {
  if (row < 1 || row > size_.rows || column < 1 || column > size_.columns)
    throw std::out_of_range("FakeDisplay::at " + place(row, column));
  // Cells lie row after row, counted from 1: with 80 columns, row 2, column 3 is index 82.
  return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
}

std::string FakeDisplay::codes(int row) const {
  std::string text;
  for (int column = 1; column <= size_.columns; ++column)
    text += static_cast<char>(at(row, column).code);
  return text;
}

void FakeDisplay::clear() {
  std::fill(cells_.begin(), cells_.end(), text::Cell{});
  pending_.push_back("clear");
  if (mirror != nullptr) mirror->clear();
}

void FakeDisplay::writeRow(int row, std::span<const text::Cell> cells) {
  if (row < 1 || row > size_.rows)
    throw std::logic_error("a row off the display: " + std::to_string(row));
  // Both checks come before any change, so a refused row leaves cells, log and mirror as they
  // were.
  if (cells.size() != static_cast<std::size_t>(size_.columns))
    throw std::logic_error("a row of " + std::to_string(cells.size()) + " cells");
  std::copy(cells.begin(), cells.end(), cells_.begin() + (row - 1) * size_.columns);
  pending_.push_back("row " + std::to_string(row));
  if (mirror != nullptr) mirror->writeRow(row, cells);
}

void FakeDisplay::setCursor(int row, int column, bool visible) {
  if (row < 1 || row > size_.rows || column < 1 || column > size_.columns)
    throw std::logic_error("a cursor off the display: " + place(row, column));
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorVisible_ = visible;
  pending_.push_back("cursor " + place(row, column) + (visible ? " shown" : " hidden"));
  if (mirror != nullptr) mirror->setCursor(row, column, visible);
}

void FakeDisplay::flush() {
  frames.push_back(std::move(pending_));
  // A moved-from vector has no promised content, so it is emptied explicitly.
  pending_.clear();
  if (mirror != nullptr) mirror->flush();
}

bool FakeDisplay::takeRedrawRequest() {
  // Asked before the || below, which would skip the mirror's turn whenever the flag here is set.
  bool mirrored = mirror != nullptr && mirror->takeRedrawRequest();
  bool requested = redrawRequested || mirrored;
  redrawRequested = false;
  return requested;
}

}  // namespace qwk::test
