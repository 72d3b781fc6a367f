#!/usr/bin/env bash
# The manual page of zrktamir-cli documents every option that its --help
# lists: an option added to the program without the page fails here. With
# --exact, an option left on the page that the program does not take fails too.
#
#   check_man_options.sh ZRKTAMIR_CLI MAN_PAGE [--exact]
set -euo pipefail
program=$1
page=$2
exact=${3:-}

# "  -y,--yes   ..." and "--password-file" anywhere in the help's option lines.
help_options=$("$program" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' \
  | tr -d ' ,' | sort -u)
# The page's OPTIONS section, roff dashes undone.
page_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed 's/\\-/-/g' \
  | grep -E '^\.(B|BI|BR|TP)' | grep -oE '(^|[ "])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' "' | sort -u)

missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
extra=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
status=0
if [ -n "$missing" ]; then
  echo "In --help but not on the manual page (document it in packaging/zrktamir-cli.1):" $missing
  status=1
fi
if [ -n "$extra" ] && [ "$exact" = --exact ]; then
  echo "On the manual page (packaging/zrktamir-cli.1) but not in --help:" $extra
  status=1
fi
[ "$status" = 0 ] && echo "the manual page documents the $(echo "$help_options" | wc -l) options of --help"
exit "$status"
