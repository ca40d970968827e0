// Conversions between the library's ColumnTable and the reference models' column lists.
#ifndef FLATCSV_TESTS_SUPPORT_TABLES_H_
#define FLATCSV_TESTS_SUPPORT_TABLES_H_

#include <cstring>
#include <stdexcept>
#include <vector>

#include "layout/layout.h"
#include "reference/reference.h"

namespace flat::testing {

inline std::vector<reference::Column> columns_of(const ColumnTable& table) {
  std::vector<reference::Column> columns;
  for (int i = 0; i < table.count; ++i)
    columns.push_back({table.entries[i].name, table.entries[i].start, table.entries[i].width});
  return columns;
}

inline ColumnTable table_of(const std::vector<reference::Column>& columns) {
  if (columns.size() > ColumnTable::kCapacity) throw std::invalid_argument("too many columns");
  ColumnTable table;
  for (const reference::Column& column : columns) {
    ColumnSpec& entry = table.entries[table.count++];
    std::strncpy(entry.name, column.name.c_str(), sizeof entry.name - 1);
    entry.name[sizeof entry.name - 1] = '\0';
    entry.start = column.start;
    entry.width = column.width;
  }
  return table;
}

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_TABLES_H_
