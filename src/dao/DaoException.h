// The error that every DAO operation throws.
//
// A CDaoException carries the OLE status of the failing call, the framework's
// own DAO code (0 none, 2000 engine not started, 2001 field exchange, 2002
// object not open) and, for an error of the database engine, the engine's
// error information: its Jet error number, the object that raised it
// ("DAO.Recordset", ...) and a description. The engine numbers used here:
//
//   3000 reserved error (an engine failure without a closer number)
//   3001 invalid argument
//   3003 too many transactions nested
//   3010 table already exists
//   3020 Update without AddNew or Edit
//   3021 no current record
//   3022 duplicate value in a primary key or unique index
//   3024 file not found
//   3027 database or object is read-only
//   3034 commit or rollback without a transaction
//   3058 Null in a primary key
//   3061 too few parameters (an unknown name in a query)
//   3075 syntax error in a query
//   3078 no such table or query
//   3125 not a valid name
//   3163 field too small for the data
//   3167 record is deleted
//   3191 field defined twice
//   3204 database already exists
//   3259 invalid field type or size
//   3264 no field defined
//   3265 item not found in this collection (an unknown field name)
//   3315 zero-length text in a field that does not allow it
//   3349 numeric field overflow
//   3421 data type conversion error
#pragma once

#include <cstdint>
#include <optional>
#include <string>

using SCODE = std::int32_t;

enum : int {
  NO_AFX_DAO_ERROR = 0,
  AFX_DAO_ERROR_ENGINE_INITIALIZATION = 2000,
  AFX_DAO_ERROR_DFX_BIND = 2001,
  AFX_DAO_ERROR_OBJECT_NOT_OPEN = 2002,
};

// OLE status of engine errors (unspecified failure).
inline constexpr SCODE kDaoEngineScode = static_cast<SCODE>(0x80004005u);

struct CDaoErrorInfo {
  std::int32_t m_lErrorCode = 0;
  std::string m_strSource;
  std::string m_strDescription;
};

class CDaoException {
 public:
  CDaoException() = default;
  // An error of the database engine.
  CDaoException(std::int32_t errorCode, std::string source, std::string description)
      : m_scode(kDaoEngineScode), m_pErrorInfo(CDaoErrorInfo{errorCode, std::move(source),
                                                             std::move(description)}) {}
  // An error of the framework itself (no engine information).
  static CDaoException Framework(int afxDaoError) {
    CDaoException e;
    e.m_nAfxDaoError = afxDaoError;
    return e;
  }

  // The engine's error number, or 0 when there is no error information.
  std::int32_t ErrorCode() const { return m_pErrorInfo ? m_pErrorInfo->m_lErrorCode : 0; }

  SCODE m_scode = 0;
  int m_nAfxDaoError = NO_AFX_DAO_ERROR;
  std::optional<CDaoErrorInfo> m_pErrorInfo;
};
