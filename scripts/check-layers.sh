#!/usr/bin/env bash
# Fails when a file of src/<folder>/ includes a header of a folder that stands
# higher on the ladder in src/layers.txt or shares its rung, or when a folder
# of src/ is not on the ladder at all, or when the README's Layout section
# does not list the folders of the ladder in its order. Tests, tools and the
# CLI sit above the whole library and may include any of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A rank
n=0
while read -r line; do
  line=${line%%#*}
  [ -z "${line// }" ] && continue
  n=$((n + 1))
  for folder in $line; do rank[$folder]=$n; done
done < "$root/src/layers.txt"

bad=0
check_tree() {  # $1 = the tree whose first-level folders are ranked
  local tree=$1 file folder target
  while IFS= read -r file; do
    folder=${file#"$root/$tree/"}; folder=${folder%%/*}
    [ -n "${rank[$folder]+x}" ] || {
      echo "$file: folder '$folder' is not on the ladder (src/layers.txt)"; bad=1; continue; }
    while IFS= read -r target; do
      [ -n "${rank[$target]+x}" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$folder]}" ] ||
         { [ "${rank[$target]}" -eq "${rank[$folder]}" ] && [ "$target" != "$folder" ]; }; then
        echo "$file: '$folder' includes a header of '$target', which stands above it"
        bad=1
      fi
    done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([A-Za-z0-9_]*\)/.*|\1|p' "$file" | sort -u)
  done < <(find "$root/$tree" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \))
}
check_tree src

# The README's Layout section lists the same folders in the same order.
ladder=$(sed -e 's/#.*//' "$root/src/layers.txt" | tr -s ' \t' '\n\n' | sed '/^$/d' | tr '\n' ' ')
readme=$(sed -n '/^## Layout/,/^## /p' "$root/README.md" | grep -o 'src/[a-z0-9]*/' |
         sed 's|src/\(.*\)/|\1|' | awk '!seen[$0]++' | tr '\n' ' ')
if [ "$ladder" != "$readme" ]; then
  echo "README.md Layout lists the folders as: $readme"
  echo "src/layers.txt has:                    $ladder"
  bad=1
fi
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "layers: every include goes down the ladder"
