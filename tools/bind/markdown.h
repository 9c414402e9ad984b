// Markdown sources: CommonMark with the GitHub extensions that READMEs use (tables,
// strikethrough, autolinks, task lists), read by md4c and written out as lines of the
// plain source format, so that the parser and the binder treat them as any other
// source. Headings start the sections, paragraphs are filled to the text width, lists,
// quotes, code and tables are drawn with the PC's characters, links become numbered
// references at the end of their section, and YAML front matter or an HTML comment that
// opens with "@@" carries the settings of the plain format.
#pragma once

#include <string_view>

#include "bind/layout.h"

namespace lectern::bind {

struct MarkdownOptions {
  // The heading level (1 or 2) down to which headings start sections; 0: 2 when the
  // document has a single level-1 heading, else 1.
  int sections = 0;
  // Columns of filled text; 0: 76 less the indent.
  int width = 0;
  bool strict = false;  // as ParseOptions::strict: look-alikes count one column each
};

// The width that filled text takes when none is given.
constexpr int kDefaultTextWidth = 76;

MappedSource ReadMarkdown(std::string_view source, const MarkdownOptions& options);

}  // namespace lectern::bind
