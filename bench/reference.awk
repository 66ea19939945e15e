# The reference converter: the same records as varno for files whose first
# words carry no double quote (as the generator writes them).
BEGIN { RS = "\r\n"; ORS = "\r\n"; record = "" }
function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
function q(s) { gsub(/"/, "\"\"", s); return "\"" s "\"" }
{
  line = trim($0)
  if (record != "" && line ~ /^\*+$/) { print record; record = ""; next }
  word = line; sp = index(line, " "); if (sp > 0) word = substr(line, 1, sp - 1)
  word = toupper(word)
  if (word == "FROM:") {
    k = index(line, ",")
    p = index(line, "(")
    f = q(substr(line, 7, k - 7)) "," q(substr(line, k + 2, 8)) "," q(p > 0 ? substr(line, p + 1, 5) : substr(line, 1, 5))
    record = record == "" ? f : record "," f
  } else if (word == "A:") {
    f = q(trim(substr(line, 3)))
    record = record == "" ? f : record "," f
  }
}
