// The log text of a DAO error, as it stands in the log file: code page 1252,
// CR LF line ends, three CR LF after each message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "fixtures/TempDir.h"
#include "mdb/DaoErrorReport.h"
#include "support/RecordingMessageSink.h"
#include "support/ScopedCurrentDir.h"

namespace {

// The texts of the log in code page 1252, written out by hand.
const std::string kUnknown =
    "Exce\xE7\xE3o desconhecida ao tentar executar opera\xE7\xE3o no banco de dados.\r\n"
    "Verifique sua instala\xE7\xE3o e as bibliotecas DAO presentes no sistema.\r\n\r\n";
// The adjacent literals join into four CR LF pairs: the first follows the report's own text, the
// other three are the gap after a message.
const std::string kEnd = "\r\n" "\r\n\r\n\r\n";

}  // namespace

using DaoErrorReportTest = testsupport::InTempDirTest;

TEST_F(DaoErrorReportTest, EngineErrorLogsBothStatusesAndTheEngineDetail) {
  const CDaoException e(3022, "DAO.Recordset", "duplicate");
  // The expected OLE text below rests on this status, which the constructor sets itself. SCODE is
  // signed, so it is cast before the comparison with the unsigned constant.
  ASSERT_EQ(static_cast<std::uint32_t>(e.m_scode), 0x80004005u);
  EXPECT_FALSE(ReportDaoError(&e));
  // The description "duplicate" does not reach the log, just the number and the source. The
  // literal is split after \xF3 because the d of "dulo" is a hex digit and would be read into the
  // escape.
  EXPECT_EQ(Log(),
            "Status OLE/COM:\r\n"
            "Uma falha n\xE3o especificada ocorreu em m\xF3" "dulo OLE.\r\n\r\n"
            "Status DAO/MFC:\r\n"
            "N\xE3o h\xE1 erros.\r\n\r\n"
            "Erro: 3022\r\nOrigem: DAO.Recordset\r\n" +
                kEnd);
}

TEST_F(DaoErrorReportTest, StatusesWithoutTextDropTheirHeadings) {
  struct Case {
    SCODE scode;
    int afx;
    bool info;
    std::string expected;
  };
  const Case cases[] = {
      // Neither status has a text: only the detail part.
      {0x12345, 1999, true, "Erro: 3163\r\nOrigem: DAO.Field\r\n"},
      // No engine information: the unknown-exception text.
      {static_cast<SCODE>(0x8007000Eu), AFX_DAO_ERROR_OBJECT_NOT_OPEN, false,
       "Status OLE/COM:\r\nErro de aloca\xE7\xE3o de mem\xF3ria.\r\n\r\n"
       "Status DAO/MFC:\r\nObjeto DAO n\xE3o est\xE1 aberto.\r\n\r\n" +
           kUnknown},
      {static_cast<SCODE>(0x80070057u), AFX_DAO_ERROR_ENGINE_INITIALIZATION, false,
       "Status OLE/COM:\r\nUm ou mais argumentos inv\xE1lidos.\r\n\r\n"
       "Status DAO/MFC:\r\nInsucesso ao inicializar DAOEngine.\r\n\r\n" +
           kUnknown},
  };
  for (const Case& c : cases) {
    // Log() is compared whole, so the text of the previous case must go first. On the first pass
    // there is no file yet and the failed unlink does no harm.
    unlink("Tavidrel.log");
    CDaoException e;
    e.m_scode = c.scode;
    e.m_nAfxDaoError = c.afx;
    // Without this assignment the exception keeps no engine information, which selects kUnknown in
    // place of the Erro and Origem lines.
    if (c.info) e.m_pErrorInfo = CDaoErrorInfo{3163, "DAO.Field", "too small"};
    EXPECT_FALSE(ReportDaoError(&e));
    EXPECT_EQ(Log(), c.expected + kEnd);
  }
}

TEST_F(DaoErrorReportTest, NoExceptionLogsBothHeadingsAndTheUnknownText) {
  EXPECT_FALSE(ReportDaoError(nullptr));
  // A null exception keeps both headings with nothing under them, whereas a status without a text
  // loses its heading.
  EXPECT_EQ(Log(), "Status OLE/COM:\r\nStatus DAO/MFC:\r\n" + kUnknown + kEnd);
}

TEST_F(DaoErrorReportTest, GuardLogsDaoErrorsShowsLackOfMemoryAndPassesTheRest) {
  testsupport::RecordingMessageSink sink;
  EXPECT_TRUE(TAVI_DAO_GUARD([] { return true; }));
  // The lambda only throws, so its return type would be deduced as void; the guard's result is
  // tested as a bool.
  EXPECT_FALSE(TAVI_DAO_GUARD([]() -> bool { throw CDaoException(3021, "DAO.Recordset", ""); }));
  EXPECT_NE(Log().find("Erro: 3021\r\n"), std::string::npos);
  EXPECT_TRUE(sink.Shown().empty()) << "a DAO error shows no box";
  // The message box carries the line of the guard itself, so the guard must stay directly below
  // this statement.
  const int line = __LINE__ + 1;
  EXPECT_FALSE(TAVI_DAO_GUARD([]() -> bool { throw std::bad_alloc(); }));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text,
            "Out of memory\n\nFile: DaoErrorReportTest.cpp\nLine: " + std::to_string(line));
  EXPECT_EQ(sink.Shown()[0].caption, "Error");
  EXPECT_EQ(sink.Shown()[0].flags, platform::MB_OK | platform::MB_ICONERROR);
  // An exception that is neither a DAO error nor bad_alloc leaves the guard unchanged for the
  // caller to handle.
  EXPECT_THROW(TAVI_DAO_GUARD([]() -> bool { throw std::runtime_error("other"); }), std::runtime_error);
}
