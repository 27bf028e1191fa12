/*
** expr_test.cpp: the condition parser. The grouping it builds is checked
** through a prefix form written here from the nodes; its truth is checked
** against the same conditions written as C++ over every assignment; random
** conditions survive writing out and reading back.
*/
#include "host/expr.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

/* (and a (or b c)): the tree as the test sees it, independent of render. */
std::string prefix(const Expr &e, int node) {
  // Operator nodes hold the indices of their operands in e.nodes, and a signal node holds an index
  // into e.words, so the recursion ends at the words.
  const ExprNode &n = e.nodes[static_cast<size_t>(node)];
  switch (n.op) {
  case ExprOp::Signal: return e.words[static_cast<size_t>(n.word)].text;
  case ExprOp::Not: return "(not " + prefix(e, n.left) + ")";
  case ExprOp::And: return "(and " + prefix(e, n.left) + " " + prefix(e, n.right) + ")";
  case ExprOp::Or: return "(or " + prefix(e, n.left) + " " + prefix(e, n.right) + ")";
  }
  // For an op outside the four cases; no expected tree contains a question mark, so the comparison
  // fails visibly.
  return "?";
}

// The root is taken to be the last node, which holds only while operands are stored before the
// operator that joins them. The expression needs at least one node.
std::string prefix(const Expr &e) { return prefix(e, static_cast<int>(e.nodes.size()) - 1); }

// A refused text is reported here with its message, yet the Expr is still returned, because a
// function with a result can't use the ASSERT macros.
Expr parsed(const std::string &text) {
  Expr e;
  std::string err;
  EXPECT_TRUE(oxel_expr_parse(text, &e, &err)) << text << ": " << err;
  return e;
}

/* Words a, b, c, d bound to positions 1 to 4; anything else unknown. */
bool bind_abcd(Expr *e, std::string *err) {
  // The callback's message carries no column. The binder puts it in front, as the test of the
  // first unknown word shows.
  return oxel_expr_bind(
      e,
      [](const std::string &w, int32_t *pos, std::string *why) {
        // 'c' gives 'c' - 'a' + 1 = 3. Position 0 is never handed out, so the truth test can leave
        // slot 0 of its values unused.
        if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'd') {
          *pos = w[0] - 'a' + 1;
          return true;
        }
        *why = "unknown signal '" + w + "'";
        return false;
      },
      err);
}

TEST(Expr, GroupingFollowsPrecedenceAndParentheses) {
  struct Case {
    const char *text, *tree;
  } cases[] = {
      {"a", "a"},
      {"  a\t", "a"},
      {"a and b", "(and a b)"},
      {"a or b and c", "(or a (and b c))"},
      {"a and b or c", "(or (and a b) c)"},
      {"(a or b) and c", "(and (or a b) c)"},
      {"a and b and c", "(and (and a b) c)"}, /* from the left */
      {"a or b or c", "(or (or a b) c)"},
      {"not a and b", "(and (not a) b)"},
      {"not (a and b)", "(not (and a b))"},
      {"not not a", "(not (not a))"},
      {"NOT a AND b Or c", "(or (and (not a) b) c)"},
      {"((a))", "a"},
      {"a and(b or c)", "(and a (or b c))"},
      {"lowTurn and 12345", "(and lowTurn 12345)"},
      {"not_x or y_2", "(or not_x y_2)"}, /* keywords only as whole words */
      {"android or nothing", "(or android nothing)"},
  };
  for (const Case &c : cases) EXPECT_EQ(prefix(parsed(c.text)), c.tree) << c.text;
}

// Columns count from 1 and point at a word's first character: the parenthesis is column 7, so bb
// starts at 8, and ccc after "not " at 18.
TEST(Expr, WordsKeepTheirColumns) {
  Expr e = parsed("a and (bb or not ccc)");
  ASSERT_EQ(e.words.size(), 3u);
  EXPECT_EQ(e.words[0].column, 1u);
  EXPECT_EQ(e.words[1].column, 8u);
  EXPECT_EQ(e.words[2].column, 18u);
}

// The messages are compared whole. A missing operand at the end is placed one past the last
// character: "a and" has five, so column 6.
TEST(Expr, ErrorsNameTheColumnAndWhatWasFound) {
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"", "column 1: empty condition; expected a signal name or token"},
      {"   ", "column 4: empty condition; expected a signal name or token"},
      {"a and", "column 6: expected a signal name, a token or '(' after 'and', found the end"},
      {"a or or b", "column 6: expected a signal name, a token or '(' after 'or', found 'or'"},
      {"not", "column 4: expected a signal name, a token or '(' after 'not', found the end"},
      {"a b", "column 3: expected 'and', 'or' or the end, found 'b'"},
      {"(a or b", "column 8: expected ')' to close the '(' of column 1, found the end"},
      {"a)", "column 2: ')' without a matching '('"},
      {"()", "column 2: expected a signal name, a token or '(' after '(', found ')'"},
      {"a && b", "column 3: '&' is not an operator here; write and, or, not"},
      {"!a", "column 1: '!' is not an operator here; write and, or, not"},
      {"a = 1", "column 3: unexpected '='"},
      {"12ab", "column 1: '12ab' is neither a signal name nor a token (a number)"},
      {"a\x01", "column 2: unexpected control character 0x01"},
      {"lowTurn\x07", "column 8: unexpected control character 0x07"},
      {"a or\nb", "column 5: unexpected control character 0x0A"},
      {"\x7f", "column 1: unexpected control character 0x7F"},
      {"\xE4\xB8\xAD and x", "column 1: unexpected '\xE4\xB8\xAD'"},
  };
  for (const Case &c : cases) {
    Expr e;
    std::string err;
    EXPECT_FALSE(oxel_expr_parse(c.text, &e, &err)) << c.text;
    EXPECT_EQ(err, c.message) << c.text;
  }
}

TEST(Expr, DeepNestingIsRefusedNotOverflowed) {
  // The 101st parenthesis is the one refused, so the error must come while descending, long before
  // the parser could reach the word in the middle.
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  Expr e;
  std::string err;
  EXPECT_FALSE(oxel_expr_parse(deep, &e, &err));
  EXPECT_EQ(err, "column 101: parentheses nested too deeply");
  std::string nots;
  // A chain of nots nests without any parenthesis, so it needs the depth limit too. Only the
  // wording is checked here, not the column.
  for (int i = 0; i < 100000; i++) nots += "not ";
  EXPECT_FALSE(oxel_expr_parse(nots + "a", &e, &err));
  EXPECT_NE(err.find("nested too deeply"), std::string::npos);
  EXPECT_TRUE(oxel_expr_parse(std::string(50, '(') + "a" + std::string(50, ')'), &e, &err)) << err;
}

TEST(Expr, BindingNamesTheFirstUnknownWord) {
  Expr e = parsed("a and (b or zz) and yy");
  std::string err;
  EXPECT_FALSE(bind_abcd(&e, &err));
  // Both zz and yy are unknown; the one further left is reported, at its own column in the text.
  EXPECT_EQ(err, "column 13: unknown signal 'zz'");
  e = parsed("c or a and not c");
  ASSERT_TRUE(bind_abcd(&e, &err)) << err;
  // Positions come in order of first appearance and without repeats: c is 3 and a is 1, and the
  // second c adds nothing.
  EXPECT_EQ(oxel_expr_positions(e), (std::vector<int32_t>{3, 1}));
}

/* Every assignment of a..d, compared with the condition written in C++. */
TEST(Expr, TruthMatchesTheSameConditionInCpp) {
  using F = bool (*)(bool, bool, bool, bool);
  struct Case {
    const char *text;
    F truth;
  } cases[] = {
      {"a", [](bool a, bool, bool, bool) { return a; }},
      {"not a", [](bool a, bool, bool, bool) { return !a; }},
      {"a and b or c", [](bool a, bool b, bool c, bool) { return (a && b) || c; }},
      {"a and (b or c)", [](bool a, bool b, bool c, bool) { return a && (b || c); }},
      {"not a or not b and d", [](bool a, bool b, bool, bool d) { return !a || (!b && d); }},
      {"not (a or b) and (c or not d)",
       [](bool a, bool b, bool c, bool d) { return !(a || b) && (c || !d); }},
      {"a and not a", [](bool, bool, bool, bool) { return false; }},
  };
  /* Values: 0 is false; positive, negative, tiny and NaN are all nonzero. */
  const float yes[] = {1.0f, -2.5f, 1e-30f, NAN};
  for (const Case &c : cases) {
    Expr e = parsed(c.text);
    std::string err;
    ASSERT_TRUE(bind_abcd(&e, &err)) << err;
    for (unsigned m = 0; m < 16; m++) {
      float v[5] = {0, 0, 0, 0, 0};
      // Bit k of the mask sets the word at position k + 1, and the sum m + k varies which nonzero
      // value stands for true. With m = 5, a gets yes[1] = -2.5 and c gets yes[3] = NaN, while b
      // and d stay 0.
      for (int k = 0; k < 4; k++) v[k + 1] = (m >> k) & 1 ? yes[(m + k) % 4] : 0.0f;
      auto value = [&](int32_t pos, size_t) { return v[pos]; };
      bool want = c.truth(m & 1, m & 2, m & 4, m & 8);
      EXPECT_EQ(oxel_expr_holds(e, value, 0), want) << c.text << " with mask " << m;
    }
  }
  /* -0.0 is zero. */
  Expr e = parsed("a");
  std::string err;
  ASSERT_TRUE(bind_abcd(&e, &err));
  EXPECT_FALSE(oxel_expr_holds(
      e, [](int32_t, size_t) { return -0.0f; }, 0));
}

/* A random tree written as prefix and as text; the text parses back to it. */
std::string random_text(std::mt19937 *rng, int depth, std::string *tree) {
  // At depth 0 the range shrinks to 0 alone, which forces a word and ends the recursion.
  std::uniform_int_distribution<int> pick(0, depth > 0 ? 3 : 0);
  const char *names[] = {"a", "b", "c", "d"};
  int k = pick(*rng);
  if (k == 0) {
    const char *w = names[(*rng)() % 4];
    *tree = w;
    return w;
  }
  if (k == 1) {
    std::string t;
    std::string s = "not (" + random_text(rng, depth - 1, &t) + ")";
    *tree = "(not " + t + ")";
    return s;
  }
  std::string tl, tr;
  // The left side is drawn before the right, since each declarator is complete before the next
  // starts; the generator's sequence therefore maps to one fixed tree.
  std::string l = random_text(rng, depth - 1, &tl), r = random_text(rng, depth - 1, &tr);
  const char *op = k == 2 ? "and" : "or";
  *tree = std::string("(") + op + " " + tl + " " + tr + ")";
  // Both operands are always parenthesized, so the brackets alone decide the grouping and the
  // expected tree needs no knowledge of precedence.
  return "(" + l + ") " + op + " (" + r + ")";
}

TEST(Expr, RenderedConditionsParseBackToTheSameTree) {
  // Depth 5 keeps the parentheses at most five deep, far below the parser's limit.
  std::mt19937 rng(15);
  ExprSyntax host;
  // The upper-case operators can be read back because the parser ignores the case of its keywords.
  host.andOp = " AND ";
  host.orOp = " OR ";
  host.notOpen = "NOT(";
  host.notClose = ")";
  auto word = [](const ExprWord &w) { return w.text; };
  for (int i = 0; i < 500; i++) {
    std::string tree;
    std::string text = random_text(&rng, 5, &tree);
    Expr e = parsed(text);
    // The parse of the source text has to be right first, or the round trip below would compare
    // against a wrong tree.
    ASSERT_EQ(prefix(e), tree) << text;
    for (const ExprSyntax &s : {ExprSyntax(), host}) {
      std::string out = oxel_expr_render(e, word, s);
      EXPECT_EQ(prefix(parsed(out)), tree) << text << " -> " << out;
    }
  }
  /* Minimal parentheses in the plain syntax. */
  EXPECT_EQ(oxel_expr_render(parsed("((a) and (b)) or (not (c))"), word, ExprSyntax()),
            "a and b or not c");
  // These parentheses can't be dropped: the parser groups from the left, so without them the text
  // would read back as (and (and a b) c).
  EXPECT_EQ(oxel_expr_render(parsed("a and (b and c)"), word, ExprSyntax()), "a and (b and c)");
  // notOpen and notClose already enclose the operand, so no second pair is written around the or.
  EXPECT_EQ(oxel_expr_render(parsed("not (a or b)"), word, host), "NOT(a OR b)");
}

TEST(Expr, OneSignalFormIsASingleWord) {
  // Built without going through the parser, yet it must have the same shape: the word as the last
  // node, and column 1 for messages.
  Expr e = oxel_expr_signal("lowTurn");
  ASSERT_EQ(e.words.size(), 1u);
  EXPECT_EQ(prefix(e), "lowTurn");
  EXPECT_EQ(e.words[0].column, 1u);
}

} // namespace
