// Answers of jschardet and chardet for each file named on standard input (one path a line):
// one line per file, "JSCHARDET<TAB>CHARDET", each the detector's name of the code page, or
// "none" when it gives no answer. Both run with their defaults, as an editor calls them.
"use strict";
const fs = require("fs");
const jschardet = require("jschardet");
const chardet = require("chardet");

const paths = fs.readFileSync(0, "utf8").split("\n").filter((p) => p.length > 0);
const out = [];
for (const path of paths) {
  const bytes = fs.readFileSync(path);
  const j = jschardet.detect(bytes).encoding || "none";
  const c = chardet.detect(bytes) || "none";
  out.push(`${j}\t${c}`);
}
process.stdout.write(out.join("\n") + (out.length ? "\n" : ""));
