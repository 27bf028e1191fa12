/*
** expr.cpp: the condition parser, its binding to positions, evaluation and
** writing out.
**
** Grammar (keywords case-insensitive):
**   or   := and { "or" and }
**   and  := not { "and" not }
**   not  := "not" not | atom
**   atom := word | "(" or ")"
** The parser is recursive descent over a token list; nesting is limited so
** that a hostile condition cannot exhaust the stack.
*/
#include "host/expr.h"

#include <algorithm>
#include <cstdio>

namespace {

// Turns a condition into a flat tree of nodes, then binds, evaluates or rewrites it. The text is
// first split into tokens closed by an End token; recursive descent then appends each node after
// its operands, so evaluation and rendering start from the last node. Binding must come before
// evaluation and before listing positions, because until then a word's position is just 0. A
// syntax error travels up as -1 with its message already written, and the caller's expression is
// replaced only on success.
enum class Tok { Word, And, Or, Not, Open, Close, End };

struct Token {
  Tok kind;
  std::string text;
  size_t column; /* 1-based, in characters */
};

// Parentheses and nots share this one count, so 60 nots around 50 parentheses are refused.
const int kMaxDepth = 100;

bool word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool word_char(char c) { return word_start(c) || digit(c); }

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string at(size_t column) { return "column " + std::to_string(column) + ": "; }

/* One character of the text for a message, the whole UTF-8 sequence when it is one. */
std::string char_at(const std::string &s, size_t i) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are taken along, so the message never
  // quotes half a character.
  size_t j = i + 1;
  while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) j++;
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Shown raw, a newline would split the one-line message; it is reported as 0x0A instead.
  if (c < 0x20 || c == 0x7F) {
    char code[8];
    snprintf(code, sizeof code, "0x%02X", c);
    return std::string("control character ") + code;
  }
  return "'" + s.substr(i, j - i) + "'";
}

bool tokenize(const std::string &s, std::vector<Token> *out, std::string *err) {
  // Everything accepted below is ASCII and the first other byte ends the scan, so counting bytes
  // gives the column in characters.
  size_t column = 1;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    size_t start = i;
    if (c == ' ' || c == '\t') {
      i++, column++;
      continue;
    }
    if (c == '(' || c == ')') {
      out->push_back({c == '(' ? Tok::Open : Tok::Close, std::string(1, c), column});
      i++, column++;
      continue;
    }
    if (word_char(c)) {
      while (i < s.size() && word_char(s[i])) i++;
      std::string w = s.substr(start, i - start);
      bool token = digit(w[0]);
      // A word that starts with a digit must be all digits: 12 passes, 12ab is refused, and a12 is
      // a name.
      if (token && !std::all_of(w.begin(), w.end(), digit)) {
        *err = at(column) + "'" + w + "' is neither a signal name nor a token (a number)";
        return false;
      }
      // Only the keyword test uses the lowered copy; the token keeps the spelling as typed for
      // messages and lookup.
      std::string k = lower(w);
      Tok kind = k == "and" ? Tok::And : k == "or" ? Tok::Or : k == "not" ? Tok::Not : Tok::Word;
      out->push_back({kind, w, column});
      column += i - start;
      continue;
    }
    std::string shown = char_at(s, i);
    if (c == '&' || c == '|' || c == '!')
      *err = at(column) + shown + " is not an operator here; write and, or, not";
    else
      *err = at(column) + "unexpected " + shown;
    return false;
  }
  // No parser method steps past End, so peek() stays in range without a bounds check.
  out->push_back({Tok::End, "", column});
  return true;
}

std::string shown(const Token &t) { return t.kind == Tok::End ? "the end" : "'" + t.text + "'"; }

// The grammar methods return the index of the node they built, or -1 once err is written.
// oxel_expr_parse fills the fields by position, so their order matters.
struct Parser {
  const std::vector<Token> &toks;
  size_t i = 0;
  Expr *expr;
  std::string *err;
  int depth = 0;

  const Token &peek() const { return toks[i]; }

  // Nodes are referred to by index, not by pointer, because the vector may move them as it grows.
  int add(ExprNode n) {
    expr->nodes.push_back(n);
    return static_cast<int>(expr->nodes.size()) - 1;
  }

  /* What a missing operand was wanted after. */
  std::string after() const {
    if (i == 0) return "";
    return " after " + shown(toks[i - 1]);
  }

  int atom() {
    const Token &t = peek();
    if (t.kind == Tok::Word) {
      i++;
      // Each appearance gets an entry of its own, so a repeated word can still be reported at its
      // own column.
      expr->words.push_back({t.text, t.column, 0});
      ExprNode n;
      n.word = static_cast<int>(expr->words.size()) - 1;
      return add(n);
    }
    if (t.kind == Tok::Open) {
      if (++depth > kMaxDepth) {
        *err = at(t.column) + "parentheses nested too deeply";
        return -1;
      }
      i++;
      int inner = disjunction();
      if (inner < 0) return -1;
      if (peek().kind != Tok::Close) {
        *err = at(peek().column) + "expected ')' to close the '(' of column " +
               std::to_string(t.column) + ", found " + shown(peek());
        return -1;
      }
      i++;
      // Given back once the group is closed, so only nesting counts and a long row of separate
      // groups does not. After an error the parse is over and the count no longer matters.
      depth--;
      return inner;
    }
    if (t.kind == Tok::End && i == 0)
      *err = at(t.column) + "empty condition; expected a signal name or token";
    else
      *err =
          at(t.column) + "expected a signal name, a token or '('" + after() + ", found " + shown(t);
    return -1;
  }

  int negation() {
    if (peek().kind != Tok::Not) return atom();
    const Token &t = peek();
    if (++depth > kMaxDepth) {
      *err = at(t.column) + "'not' nested too deeply";
      return -1;
    }
    i++;
    int operand = negation();
    depth--;
    if (operand < 0) return -1;
    ExprNode n;
    n.op = ExprOp::Not;
    n.left = operand;
    return add(n);
  }

  // Folds a run of one operator to the left: a or b or c gives nodes a=0, b=1, or=2 and c=3, then
  // or=4 with left 2 and right 3. A failed first operand skips the loop and is returned as -1.
  int binary(Tok kind, ExprOp op, int (Parser::*operand)()) {
    int left = (this->*operand)();
    while (left >= 0 && peek().kind == kind) {
      i++;
      int right = (this->*operand)();
      if (right < 0) return -1;
      ExprNode n;
      n.op = op;
      n.left = left;
      n.right = right;
      left = add(n);
    }
    return left;
  }

  int conjunction() { return binary(Tok::And, ExprOp::And, &Parser::negation); }
  // Taking whole conjunctions as operands is what makes and bind tighter: a or b and c groups as a
  // or (b and c).
  int disjunction() { return binary(Tok::Or, ExprOp::Or, &Parser::conjunction); }
};

} // namespace

bool oxel_expr_parse(const std::string &text, Expr *out, std::string *err) {
  std::vector<Token> toks;
  if (!tokenize(text, &toks, err)) return false;
  Expr e;
  e.text = text;
  Parser p{toks, 0, &e, err};
  if (p.disjunction() < 0) return false;
  // The grammar stops at the first token it cannot use, so leftovers must be caught here: a b
  // fails at column 3.
  const Token &t = p.peek();
  if (t.kind == Tok::Close) {
    *err = at(t.column) + "')' without a matching '('";
    return false;
  }
  if (t.kind != Tok::End) {
    *err = at(t.column) + "expected 'and', 'or' or the end, found " + shown(t);
    return false;
  }
  *out = std::move(e);
  return true;
}

// The word is not run through the tokenizer, so its spelling goes unchecked here and is left to
// the lookup at binding.
Expr oxel_expr_signal(const std::string &word) {
  Expr e;
  e.text = word;
  e.words.push_back({word, 1, 0});
  ExprNode n;
  n.word = 0;
  e.nodes.push_back(n);
  return e;
}

// Stops at the first word that fails; the words before it have their new positions by then.
bool oxel_expr_bind(Expr *expr, const ExprLookup &lookup, std::string *err) {
  for (ExprWord &w : expr->words) {
    std::string why;
    if (!lookup(w.text, &w.position, &why)) {
      *err = at(w.column) + why;
      return false;
    }
  }
  return true;
}

// Compares positions, not spellings, so a name and a token bound to the same position yield one
// entry.
std::vector<int32_t> oxel_expr_positions(const Expr &expr) {
  std::vector<int32_t> out;
  for (const ExprWord &w : expr.words)
    if (std::find(out.begin(), out.end(), w.position) == out.end()) out.push_back(w.position);
  return out;
}

static bool holds(const Expr &e, int node, const ExprValue &value, size_t bar) {
  const ExprNode &n = e.nodes[static_cast<size_t>(node)];
  switch (n.op) {
  case ExprOp::Signal: return value(e.words[static_cast<size_t>(n.word)].position, bar) != 0.0f;
  case ExprOp::Not: return !holds(e, n.left, value, bar);
  // The right side is evaluated only when the left does not settle the result, so value may not be
  // called for every word.
  case ExprOp::And: return holds(e, n.left, value, bar) && holds(e, n.right, value, bar);
  case ExprOp::Or: return holds(e, n.left, value, bar) || holds(e, n.right, value, bar);
  }
  return false;
}

bool oxel_expr_holds(const Expr &expr, const ExprValue &value, size_t bar) {
  if (expr.nodes.empty()) return false;
  return holds(expr, static_cast<int>(expr.nodes.size()) - 1, value, bar);
}

/* Binding strength: or 1, and 2, not and words 3. */
static int strength(ExprOp op) { return op == ExprOp::Or ? 1 : op == ExprOp::And ? 2 : 3; }

static std::string render(const Expr &e, int node,
                          const std::function<std::string(const ExprWord &)> &leaf,
                          const ExprSyntax &s) {
  const ExprNode &n = e.nodes[static_cast<size_t>(node)];
  auto child = [&](int c, bool paren) {
    std::string t = render(e, c, leaf, s);
    return paren ? "(" + t + ")" : t;
  };
  auto op_of = [&](int c) { return e.nodes[static_cast<size_t>(c)].op; };
  switch (n.op) {
  case ExprOp::Signal: return leaf(e.words[static_cast<size_t>(n.word)]);
  case ExprOp::Not: {
    // With plain syntax the operand needs its own parentheses, as in not (a or b); a syntax with a
    // closing part, such as NOT(a OR b), brings them already.
    bool paren = s.notClose[0] == '\0' && strength(op_of(n.left)) < 3;
    return s.notOpen + child(n.left, paren) + s.notClose;
  }
  default: {
    /* Weaker children need parentheses; a right child of the same strength
       too, so that the grouping written is the grouping parsed. */
    int k = strength(n.op);
    std::string l = child(n.left, strength(op_of(n.left)) < k);
    // For a and (b and c) both strengths are 2, so the right side keeps its parentheses; (a and b)
    // and c is written without them.
    std::string r = child(n.right, strength(op_of(n.right)) <= k);
    return l + (n.op == ExprOp::And ? s.andOp : s.orOp) + r;
  }
  }
}

std::string oxel_expr_render(const Expr &expr,
                             const std::function<std::string(const ExprWord &)> &leaf,
                             const ExprSyntax &syntax) {
  if (expr.nodes.empty()) return "";
  return render(expr, static_cast<int>(expr.nodes.size()) - 1, leaf, syntax);
}
