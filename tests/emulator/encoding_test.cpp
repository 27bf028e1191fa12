/*
** encoding_test.cpp: text written in pieces comes out as the whole text
** converted at once, wherever the pieces cut a character; a failure is
** placed by row and column of the text, in characters.
*/
#include "emu_support.h"
#include "io/encoding.h"
#include "io/write.h"

#include <gtest/gtest.h>

namespace {

std::string pieces(const std::string &text, const TextForm &form, size_t size, std::string *err) {
  TextEncoder e;
  e.form = form;
  std::string out;
  for (size_t at = 0; at < text.size(); at += size) {
    size_t n = std::min(size, text.size() - at);
    if (!oxel_text_encode(&e, text.data() + at, n, false, &out)) return *err = e.error, "";
  }
  if (!oxel_text_encode(&e, nullptr, 0, true, &out)) return *err = e.error, "";
  return out;
}

TEST(Encoding, PiecesGiveTheWholeTextsBytes) {
  const std::string text = "code\tname\n600000.SH\t浦发银行\r\n000151.SZ\t中成股份\n末行";
  const std::string gbk = to_gbk(text);
  std::string crlf;
  for (char c : gbk)
    crlf += c == '\n' && (crlf.empty() || crlf.back() != '\r') ? "\r\n" : std::string(1, c);
  struct Case {
    TextEncoding encoding;
    bool crlf;
    std::string want;
  } cases[] = {{TextEncoding::Utf8, false, text},
               {TextEncoding::Utf8Bom, false, "\xEF\xBB\xBF" + text},
               {TextEncoding::Gbk, false, gbk},
               {TextEncoding::Gbk, true, crlf}};
  for (const Case &c : cases)
    for (size_t size = 1; size <= text.size(); size++) {
      std::string err, got = pieces(text, {c.encoding, c.crlf}, size, &err);
      ASSERT_EQ(got, c.want) << "pieces of " << size << ": " << err;
    }
}

TEST(Encoding, FailuresArePlaced) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"a\nb\tc한", "GBK has no character U+D55C (한) at row 2, column 4"},
      {"中文€", "GBK has no character U+20AC (€) at row 1, column 3"},
      {"x\n\n\xF0\x9F\x98\x80",
       "GBK has no character U+1F600 (\xF0\x9F\x98\x80) at row 3, column 1"},
      {"ab\xB0\xD7", "the text is not UTF-8: byte 0xB0 at row 1, column 3"},
      {"ab\xE4\xB8", "the text is not UTF-8: byte 0xE4 at row 1, column 3"},
      {"\x01\xC2\x85", "GBK has no character U+0085 at row 1, column 2"},
  };
  for (const Case &c : cases)
    for (size_t size : {size_t(1), size_t(2), size_t(5), c.text.size()}) {
      std::string err;
      EXPECT_EQ(pieces(c.text, {TextEncoding::Gbk, false}, size, &err), "");
      EXPECT_EQ(err, c.error) << "pieces of " << size;
    }
}

/*
** Through an output: a file written in pieces as it fills (far past the
** first flush) and failing late keeps its old content and leaves no
** temporary; a good text arrives whole in its form.
*/
TEST(Encoding, AFileFailingLateIsLeftAsItWas) {
  std::string dir = make_temp_dir("oxel_enc"), path = dir + "/out.csv";
  write_file(path, "old");
  std::string rows;
  for (int i = 0; i < 20000; i++) rows += "600000.SH,浦发银行," + std::to_string(i) + "\n";
  std::string err;
  for (bool bad : {true, false}) {
    OutFile o;
    ASSERT_TRUE(oxel_out_open(path, &o, &err)) << err;
    oxel_out_form(&o, {TextEncoding::Gbk, true});
    oxel_out_put(&o, rows);
    oxel_out_put(&o, bad ? "末尾 한\n" : "末尾\n");
    bool ok = oxel_out_close(&o, &err);
    EXPECT_EQ(ok, !bad);
    if (bad) {
      EXPECT_EQ(err, path + ": GBK has no character U+D55C (한) at row 20001, column 4; nothing "
                            "written");
      EXPECT_EQ(read_file(path), "old");
    } else {
      std::string want = to_gbk(rows + "末尾\n"), crlf;
      for (char c : want) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ(read_file(path), crlf);
    }
    EXPECT_EQ(list_dir(dir).size(), 1u);
  }
  remove_tree(dir);
}

} // namespace
