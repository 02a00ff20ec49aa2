// DAO table definitions over SQLite.
//
// A table definition is made (Create), given its fields (CreateField) and
// indexes (CreateIndex) and appended to the database (Append), which creates
// the table and its indexes in one step: all of it or nothing. How each
// field type is declared and checked:
//
//   type         declared   stored as                 CHECK constraints
//   Boolean      BOOLEAN    0 or 1                    range: 0 or 1
//   Byte         TINYINT    integer                   range: 0..255
//   Integer      SMALLINT   integer                   range: -32768..32767
//   Long         INT        integer                   range: 32-bit signed
//   Long, auto   INTEGER PRIMARY KEY AUTOINCREMENT (one per table; when the
//                           table has a primary index, its one field)
//   Currency     CURRENCY   integer ten-thousandths   type: integer
//   Single       REAL       float                     type: real
//   Date         DATETIME   "YYYY-MM-DD hh:mm:ss"     type: 19-character text
//   Text(n)      VARCHAR(n) or CHAR(n) (fixed), UTF-8 size: at most n
//                           characters; zls: not empty; type: text
//   Long Binary  LONGBLOB   blob                      type: blob
//   Memo         LONGTEXT   UTF-8 text                zls: not empty; type: text
//
// Constraint names are the kind and the field name ("size:Nome"); a failed
// check becomes DAO error 3163 (size), 3315 (zls), 3349 (range) or 3421
// (type). Every field accepts Null, except that the fields of a primary
// index are NOT NULL (3058). A fixed-width text is not padded.
#pragma once

#include <string>
#include <vector>

#include "dao/DaoDatabase.h"

struct CDaoIndexFieldInfo {
  std::string m_strName;
  bool m_bDescending = false;
};

struct CDaoIndexInfo {
  std::string m_strName;
  std::vector<CDaoIndexFieldInfo> m_pFieldInfos;
  bool m_bPrimary = false;
  bool m_bUnique = false;
  bool m_bClustered = false;
  bool m_bIgnoreNulls = false;
  bool m_bRequired = false;
};

class CDaoTableDef {
 public:
  explicit CDaoTableDef(CDaoDatabase* db) : db_(db) {}
  CDaoTableDef(const CDaoTableDef&) = delete;
  CDaoTableDef& operator=(const CDaoTableDef&) = delete;

  // attributes: 0 or dbHiddenObject. A linked table (source table or connect
  // text) is not supported (3001).
  void Create(const std::string& name, long attributes = 0, const char* srcTable = nullptr,
              const char* connect = nullptr);
  void CreateField(const std::string& name, short type, long size, long attributes = 0);
  void CreateIndex(const CDaoIndexInfo& index);
  void Append();
  void Close();
  bool IsOpen() const { return created_; }

 private:
  struct Field {
    std::string name;
    short type;
    long size;
    long attributes;
  };
  const Field* FindField(const std::string& name) const;

  CDaoDatabase* db_;
  bool created_ = false;
  bool appended_ = false;
  std::string name_;
  long attributes_ = 0;
  std::vector<Field> fields_;
  std::vector<CDaoIndexInfo> indexes_;
};
