/*
 * Collects a table definition in memory and writes it to SQLite in one go. Create sets the name,
 * CreateField and CreateIndex gather fields and indexes, and Append turns them into one CREATE
 * TABLE followed by one CREATE INDEX per index, run inside a savepoint. The flags created_ and
 * appended_ enforce that order: fields and indexes are accepted only between Create and a
 * successful Append, and Close clears both so that the object can be used again. Bad arguments are
 * refused with DAO error numbers before any SQL runs.
 */
#include "dao/DaoTableDef.h"

#include "dao/DaoEngine.h"

namespace {

constexpr const char* kSource = "DAO.TableDef";

using platform::dao::QuoteName;
using platform::dao::Throw;

// Puts the kind in front of the field name, so a Byte field Qty gets the constraint "range:Qty"
// and a failed check tells both what went wrong and where. The IS NULL branch is needed because
// typeof gives 'null' for a Null, which would fail every type test.
std::string Check(const char* kind, const std::string& field, const std::string& condition) {
  const std::string q = QuoteName(field);
  return " CONSTRAINT " + QuoteName(std::string(kind) + field) + " CHECK (" + q + " IS NULL OR " +
         condition + ")";
}

// The CHECK constraints of one field (see the table in the header).
std::string Constraints(const std::string& name, short type, long size) {
  const std::string q = QuoteName(name);
  switch (type) {
    case dbBoolean: return Check("range:", name, q + " IN (0, 1)");
    case dbByte:
      // The typeof test is not redundant: SQLite column types are only affinities, so 1.5 would be
      // kept as a real and pass BETWEEN 0 AND 255.
      return Check("range:", name, "(typeof(" + q + ") = 'integer' AND " + q + " BETWEEN 0 AND 255)");
    case dbInteger:
      return Check("range:", name,
                   "(typeof(" + q + ") = 'integer' AND " + q + " BETWEEN -32768 AND 32767)");
    case dbLong:
      return Check("range:", name,
                   "(typeof(" + q + ") = 'integer' AND " + q + " BETWEEN -2147483648 AND 2147483647)");
    case dbCurrency: return Check("type:", name, "typeof(" + q + ") = 'integer'");
    case dbSingle: return Check("type:", name, "typeof(" + q + ") = 'real'");
    // Only the type and the length are tested: "2024-01-31 08:05:00" has 19 characters. The digits
    // themselves are not looked at.
    case dbDate: return Check("type:", name, "(typeof(" + q + ") = 'text' AND length(" + q + ") = 19)");
    case dbText:
      // Three separate constraints rather than one, so that the name of the failing one tells the
      // errors apart. With size 5, "abcdef" fails size: and an empty text fails zls:. On text
      // SQLite's length counts characters, not UTF-8 bytes, so an accented letter counts as one.
      return Check("type:", name, "typeof(" + q + ") = 'text'") +
             Check("size:", name, "length(" + q + ") <= " + std::to_string(size)) +
             Check("zls:", name, "length(" + q + ") > 0");
    case dbMemo:
      return Check("type:", name, "typeof(" + q + ") = 'text'") +
             Check("zls:", name, "length(" + q + ") > 0");
    case dbLongBinary: return Check("type:", name, "typeof(" + q + ") = 'blob'");
    default: return std::string();
  }
}

}  // namespace

void CDaoTableDef::Create(const std::string& name, long attributes, const char* srcTable,
                          const char* connect) {
  if (created_) Throw(3001, kSource, "Invalid argument: the table definition is already made.");
  if (!platform::dao::IsValidName(name)) Throw(3125, kSource, "'" + name + "' is not a valid name.");
  // Masking out dbHiddenObject leaves any other attribute bit set, which is refused. An empty
  // source table or connect text counts the same as a null pointer.
  if ((attributes & ~dbHiddenObject) != 0 || (srcTable != nullptr && *srcTable != 0) ||
      (connect != nullptr && *connect != 0)) {
    Throw(3001, kSource, "Invalid argument: only local tables, plain or hidden, are supported.");
  }
  // Called before any member is set, so an exception here leaves the definition unmade and Create
  // can be tried again.
  db_->Handle();  // the database must be open
  name_ = name;
  attributes_ = attributes;
  created_ = true;
}

// The pointer goes into fields_ and is valid only until the next field is added or Close is
// called.
const CDaoTableDef::Field* CDaoTableDef::FindField(const std::string& name) const {
  for (const Field& f : fields_) {
    if (platform::dao::SameName(f.name, name)) return &f;
  }
  return nullptr;
}

void CDaoTableDef::CreateField(const std::string& name, short type, long size, long attributes) {
  if (!created_ || appended_) throw CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
  if (!platform::dao::IsValidName(name)) Throw(3125, kSource, "'" + name + "' is not a valid name.");
  if (FindField(name) != nullptr) Throw(3191, kSource, "Cannot define field '" + name + "' more than once.");
  // DeclForField gives an empty text for a type it cannot declare, and that is the test for a
  // supported type. The size matters only for dbText, and autoincrement is allowed only on dbLong.
  const bool knownType = platform::dao::DeclForField(type, size, attributes) != "";
  const bool goodSize = type != dbText || (size >= 1 && size <= 255);
  const long allowed = dbFixedField | dbVariableField | dbAutoIncrField;
  const bool goodAttributes = (attributes & ~allowed) == 0 &&
                              ((attributes & dbAutoIncrField) == 0 || type == dbLong);
  if (!knownType || !goodSize || !goodAttributes) {
    Throw(3259, kSource, "Invalid field data type, size or attributes for '" + name + "'.");
  }
  fields_.push_back(Field{name, type, size, attributes});
}

// Field names are not looked up here but in Append, so an index may be described before the fields
// it uses. Only one index can be primary.
void CDaoTableDef::CreateIndex(const CDaoIndexInfo& index) {
  if (!created_ || appended_) throw CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
  if (!platform::dao::IsValidName(index.m_strName)) {
    Throw(3125, kSource, "'" + index.m_strName + "' is not a valid name.");
  }
  if (index.m_pFieldInfos.empty()) Throw(3264, kSource, "No field defined--cannot append Index.");
  for (const CDaoIndexInfo& other : indexes_) {
    if (other.m_bPrimary && index.m_bPrimary) Throw(3283, kSource, "Primary key already exists.");
  }
  if (index.m_bClustered || index.m_bIgnoreNulls) {
    Throw(3001, kSource, "Invalid argument: clustered and ignore-nulls indexes are not supported.");
  }
  indexes_.push_back(index);
}

void CDaoTableDef::Append() {
  if (!created_ || appended_) throw CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
  if (fields_.empty()) Throw(3264, kSource, "No field defined--cannot append TableDef.");
  // Points into indexes_, which must not change while Append builds its statements.
  const CDaoIndexInfo* primary = nullptr;
  for (const CDaoIndexInfo& index : indexes_) {
    for (const CDaoIndexFieldInfo& f : index.m_pFieldInfos) {
      if (FindField(f.m_strName) == nullptr) {
        Throw(3265, kSource, "Item '" + f.m_strName + "' not found in this collection.");
      }
    }
    if (index.m_bPrimary) primary = &index;
  }
  auto inPrimary = [&](const std::string& field) {
    if (primary == nullptr) return false;
    for (const CDaoIndexFieldInfo& f : primary->m_pFieldInfos) {
      if (platform::dao::SameName(f.m_strName, field)) return true;
    }
    return false;
  };

  int autoIncrFields = 0;
  std::string sql = "CREATE TABLE " + QuoteName(name_);
  if ((attributes_ & dbHiddenObject) != 0) sql += " /* dao:hidden */";
  sql += " (";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (i > 0) sql += ", ";
    sql += QuoteName(f.name) + " ";
    if ((f.attributes & dbAutoIncrField) != 0) {
      // SQLite numbers rows itself only through the table's own row id: one
      // autoincrement field per table, and when the table has a primary
      // index, that index is this field alone. Without a primary index the
      // field is the row id all the same (SQLite makes no index for it).
      if (++autoIncrFields > 1 ||
          (primary != nullptr && (primary->m_pFieldInfos.size() != 1 || !inPrimary(f.name)))) {
        Throw(3001, kSource,
              "Invalid argument: an autoincrement field must be the one field of the primary index.");
      }
      sql += "INTEGER PRIMARY KEY AUTOINCREMENT";
      // Skips the NOT NULL and the range check below: SQLite fills this column with the row id
      // when no value is given and takes nothing but integers in it.
      continue;
    }
    sql += platform::dao::DeclForField(f.type, f.size, f.attributes);
    // The primary index is made below as a plain unique index, and SQLite lets such an index hold
    // several Nulls, so the column itself has to refuse them.
    if (inPrimary(f.name)) sql += " NOT NULL";
    sql += Constraints(f.name, f.type, f.size);
  }
  sql += ")";

  std::vector<std::string> statements{sql};
  for (const CDaoIndexInfo& index : indexes_) {
    std::string create = (index.m_bPrimary || index.m_bUnique) ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    create += QuoteName(index.m_strName);
    // The marker sits inside the statement because SQLite keeps the text of a CREATE in its
    // schema, comments included; nothing else there sets a primary index apart from another unique
    // one.
    if (index.m_bPrimary) create += " /* dao:primary */";
    create += " ON " + QuoteName(name_) + " (";
    for (std::size_t i = 0; i < index.m_pFieldInfos.size(); ++i) {
      if (i > 0) create += ", ";
      create += QuoteName(index.m_pFieldInfos[i].m_strName);
      if (index.m_pFieldInfos[i].m_bDescending) create += " DESC";
    }
    create += ")";
    statements.push_back(create);
  }

  // The table and its indexes are made together or not at all.
  db_->ExecInternal("SAVEPOINT dao_append", kSource);
  try {
    for (const std::string& statement : statements) {
      // The statement is converted as a whole, from Windows-1252 to the UTF-8 that SQLite expects,
      // so names with accented letters survive.
      db_->ExecInternal(platform::dao::Cp1252ToUtf8(statement), kSource);
    }
  } catch (...) {
    try {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE is what removes
      // it.
      db_->ExecInternal("ROLLBACK TO dao_append; RELEASE dao_append", kSource);
    } catch (const CDaoException&) {
      // The first error is the one to report.
    }
    // Rethrows the outer exception, since the inner one is finished with by now. As appended_ is
    // still false, the definition stays open for another Append.
    throw;
  }
  db_->ExecInternal("RELEASE dao_append", kSource);
  appended_ = true;
}

// Forgets the definition only; a table already appended stays in the database. db_ is kept, so
// Create can follow.
void CDaoTableDef::Close() {
  created_ = false;
  appended_ = false;
  name_.clear();
  attributes_ = 0;
  fields_.clear();
  indexes_.clear();
}
