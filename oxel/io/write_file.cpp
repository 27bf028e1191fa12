/*
** write_file.cpp: the output stream: standard output, a device written
** through, or a file replaced all or nothing.
** A file's content goes to a temporary beside its target, is flushed to
** disk, and only then renamed over the target; any failure (or an
** interrupting signal) removes the temporary, so readers of the target see
** the old file or the whole new one. The system's side is in os_*.cpp.
*/
#include "io/write.h"

bool oxel_out_open(const std::string &path, OutFile *o, std::string *err) {
  *o = OutFile();
  if (path == "-") {
    o->name = "standard output";
    o->isStdout = true;
    oxel_os_output_stdout(&o->sys);
    return true;
  }
  o->name = path;
  return oxel_os_output_open(path, &o->sys, err);
}

void oxel_out_memory(OutFile *o) {
  *o = OutFile();
  o->name = "memory";
  o->memory = true;
}

void oxel_out_form(OutFile *o, const TextForm &form) {
  o->text = TextEncoder();
  o->text.form = form;
  o->plain = oxel_form_is_plain(form);
}

/* After the first failure nothing more is written; the failure is kept. */
static void write_through(OutFile *o, const char *p, size_t n) {
  if (o->error == 0 && !oxel_os_output_write(&o->sys, p, n, &o->error) && o->error == 0)
    o->error = -1;
}

/* Text that may fail to encode goes where nothing can be taken back only once it is all encoded. */
static bool holds_all(const OutFile *o) {
  return o->text.form.encoding == TextEncoding::Gbk && o->sys.temp.empty();
}

/* Writes [p, p + n) of the text in the output's form; last: the text ends there. */
static void write_text(OutFile *o, const char *p, size_t n, bool last) {
  if (o->plain) return write_through(o, p, n);
  std::string encoded;
  if (oxel_text_encode(&o->text, p, n, last, &encoded))
    write_through(o, encoded.data(), encoded.size());
}

static void flush(OutFile *o, bool last) {
  if (o->memory || (!last && holds_all(o))) return;
  write_text(o, o->buf.data(), o->buf.size(), last);
  o->buf.clear();
}

void oxel_out_flush(OutFile *o) { flush(o, false); }

void oxel_out_put_large(OutFile *o, const char *p, size_t n) {
  if (o->memory || holds_all(o)) {
    o->buf.append(p, n);
    return;
  }
  oxel_out_flush(o);
  write_text(o, p, n, false);
}

static bool close_fail(const OutFile *o, int error, std::string *err) {
  std::string why = error > 0 ? oxel_os_error_text(error) : "write failed";
  if (o->isStdout)
    *err = "cannot write to standard output: " + why;
  else if (o->sys.targetInUse)
    *err = o->name +
           ": in use by another program, so left as it was; close it there, then write again";
  else
    *err = o->name + ": cannot write: " + why;
  return false;
}

bool oxel_out_close(OutFile *o, std::string *err) {
  if (o->memory) return true;
  flush(o, true);
  if (!o->text.error.empty()) {
    oxel_os_output_close(&o->sys, false);
    *err = (o->isStdout ? std::string("standard output") : o->name) + ": " + o->text.error +
           "; nothing written";
    return false;
  }
  int error = o->error;
  int closing = oxel_os_output_close(&o->sys, error == 0);
  if (error == 0) error = closing;
  return error == 0 || close_fail(o, error, err);
}

void oxel_out_abandon(OutFile *o) {
  if (!o->memory) oxel_os_output_close(&o->sys, false);
}

bool oxel_out_not_an_input(const std::string &out, const std::vector<std::string> &inputs,
                           std::string *err) {
  OsFileInfo so, si;
  std::string why;
  if (out == "-" || !oxel_os_file_info(out, &so, &why)) return true;
  for (const std::string &in : inputs) {
    if (!oxel_os_file_info(in, &si, &why) || si.device != so.device || si.index != so.index)
      continue;
    *err = out + ": is the input file " + in +
           "; writing it would destroy the input, so "
           "name another --out";
    return false;
  }
  return true;
}

bool oxel_write_file(const std::string &path, const std::string &content, std::string *err) {
  OutFile o;
  if (!oxel_out_open(path, &o, err)) return false;
  oxel_out_put(&o, content);
  return oxel_out_close(&o, err);
}
