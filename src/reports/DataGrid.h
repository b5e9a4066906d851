// The grid designs of the host ERP's record lists, compiled into the program: one immutable
// registry of named grids with their columns (field, caption, width, alignment, visibility).
// Reports take a grid to know which columns they print and how wide they are.
#pragma once

#include <string>
#include <vector>

namespace tolvik {

// Column and title alignment, coded as the JSON of the grid columns: 0 left, 1 right, 2 centre.
enum class TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

struct TGridColumn {
  std::string FieldName;
  std::string Caption;             // title caption
  TAlignment TitleAlignment = TAlignment::taLeftJustify;
  TAlignment Alignment = TAlignment::taLeftJustify;  // cell alignment
  int Width = 0;                   // pixels (the grid's default width when not stored)
  bool Visible = true;
};

struct TGrid {
  std::string Name;
  bool AutoSize = false;           // auto-sizing grid of the JVCL pack
  std::vector<TGridColumn> Columns;
};

inline constexpr int kGridDefaultWidth = 64;

class TDataGrid {
 public:
  // The one registry (built on first use, never changed).
  static const TDataGrid& Instancia();

  // Every grid, in the module's order.
  const std::vector<TGrid>& Grids() const { return grids_; }

  // The grid with that component name (exact, case-sensitive), or none.
  const TGrid* GridByName(const std::string& FName) const;
  // The default search field of the grid name, or empty.
  static std::string PesqFieldPadrao(const std::string& FGridName);
  // Compact JSON array describing every column of the grid, hidden ones included.
  static std::string JsonColumnsFromGrid(const TGrid& FGrid, const std::string& FPesqCampo);
  // Title caption of the last column whose field name equals FFieldName exactly, or empty.
  static std::string CaptionForField(const TGrid& FGrid, const std::string& FFieldName);

 private:
  TDataGrid();
  std::vector<TGrid> grids_;
};

// Sum of the widths of the visible columns.
int TotalWidthColumns(const TGrid& FGrid);

}  // namespace tolvik
