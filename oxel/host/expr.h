/*
** expr.h: conditions over signals, as `oxel scan --when` takes them and the
** screener formula writes them: signal names or tokens joined by and, or,
** not and parentheses. A signal holds on a bar when its value there is
** nonzero.
**
** not binds tighter than and, and tighter than or; and and or group from
** the left. Keywords are case-insensitive (AND, Or, not). A word is a name
** (a letter, then letters, digits or '_') or a token (digits); what it
** stands for is decided when the condition is bound, not by the parser.
*/
#ifndef OXEL_EXPR_H
#define OXEL_EXPR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ExprOp { Signal, Not, And, Or };

/*
** One node. Signal: word is an index into Expr::words. Not: left is the
** operand. And, Or: left and right. Children come before their parents in
** Expr::nodes, so the last node is the root.
*/
struct ExprNode {
  ExprOp op = ExprOp::Signal;
  int left = -1, right = -1;
  int word = -1;
};

/* A word of the condition where it appears; position once bound. */
struct ExprWord {
  std::string text;
  size_t column = 0;    /* 1-based character of its first letter */
  int32_t position = 0; /* the plug-in position it names, once bound */
};

struct Expr {
  std::string text;
  std::vector<ExprNode> nodes;
  std::vector<ExprWord> words; /* in the order they appear, repeats included */
};

/*
** Parses text. False with a one-line message "column N: ..." (1-based)
** naming what was found and what was expected there.
*/
bool oxel_expr_parse(const std::string &text, Expr *out, std::string *err);

/* A condition of a single signal word (for the one-signal form). */
Expr oxel_expr_signal(const std::string &word);

/*
** Gives every word its position through lookup, which returns false with
** the reason (e.g. "unknown signal 'x'; did you mean 'y'?"). On failure the
** message is "column N: " + reason, for the first word that failed.
*/
using ExprLookup =
    std::function<bool(const std::string &word, int32_t *position, std::string *why)>;
bool oxel_expr_bind(Expr *expr, const ExprLookup &lookup, std::string *err);

/* The distinct positions of a bound condition, in order of first appearance. */
std::vector<int32_t> oxel_expr_positions(const Expr &expr);

/*
** Whether a bound condition holds at bar i, where value(position, i) gives
** a signal's value. Nonzero is true (so is NaN: it is not zero).
*/
using ExprValue = std::function<float(int32_t position, size_t bar)>;
bool oxel_expr_holds(const Expr &expr, const ExprValue &value, size_t bar);

/*
** The condition written out again with the words given by leaf and the
** operators of syntax, with parentheses only where grouping needs them
** (for another language's formula, or for a canonical form in messages).
*/
struct ExprSyntax {
  const char *andOp = " and ";
  const char *orOp = " or ";
  const char *notOpen = "not ";
  const char *notClose = "";
};
std::string oxel_expr_render(const Expr &expr,
                             const std::function<std::string(const ExprWord &)> &leaf,
                             const ExprSyntax &syntax);

#endif
