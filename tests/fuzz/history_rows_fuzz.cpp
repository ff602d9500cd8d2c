// The page's saved rows as history_import reads them, and the CSV they are exported as: a row
// never becomes a formula, a cell never spills into another, the times read or are left unknown.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "history/alert_row.h"
#include "lib/commands/history_import.h"

namespace {

// One line of RFC 4180 cells (quoted cells may hold commas, quotes and line breaks).
std::vector<std::string> read_csv_line(std::string_view line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrant::history;
  using ferrant::fuzz::require;
  const std::string_view text = ferrant::fuzz::as_text(data, size);

  if (auto at = parse_local_time(text)) require(!china_date(*at).empty(), "a read time has a China date");
  if (auto day = china_day_start(text)) require(china_date(*day) == text, "a China date reads back as itself");

  nlohmann::json rows = nlohmann::json::parse(text, nullptr, false);
  if (rows.is_discarded()) return 0;
  std::vector<AlertRow> read;
  try {
    read = ferrant::lib::decode_history_import_args(nlohmann::json{{"rows", rows}});
  } catch (const std::exception&) {
    return 0;  // a value that is no list is the caller's error, answered as such
  }
  require(read.size() <= 1000, "at most 1000 rows are taken");
  for (const AlertRow& row : read) {
    require(!row.code.empty(), "a taken row has a code");
    const std::vector<std::string> texts = {row.detect_time, row.name, row.code, row.alert_time, row.level_label, row.reasons};
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) line += (i ? "," : "") + csv_cell(texts[i]);
    const std::vector<std::string> cells = read_csv_line(line);
    require(cells.size() == texts.size(), "a cell never spills into the next");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& cell = cells[i];
      require(cell.empty() || (cell[0] != '=' && cell[0] != '+' && cell[0] != '-' && cell[0] != '@' && cell[0] != '\t' &&
                               cell[0] != '\r'),
              "a spreadsheet never reads a cell as a formula");
      require(cell == texts[i] || cell == "'" + texts[i], "a cell reads back as its text");
    }
  }
  return 0;
}
