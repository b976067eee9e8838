# claim_drive_letter FOLDER PREFIX, sourced by the scripts that map a folder
# of their own as a drive of the Wine prefix PREFIX: links FOLDER as the
# first drive letter from m to y that the prefix does not use yet, and sets
# `letter` to it and `letter_link` to its link (for the caller to remove).
# The link is made only where none is, so that tests running side by side
# never share a letter. Status 1, with a FAIL line, when none is free.
claim_drive_letter() {
  local folder=$1 prefix=$2 candidate
  letter=""
  for candidate in m n o p q r s t u v w x y; do
    if ln -sT "$folder" "$prefix/dosdevices/$candidate:" 2>/dev/null; then
      letter=$candidate
      letter_link=$prefix/dosdevices/$candidate:
      return 0
    fi
  done
  echo "FAIL: no free drive letter in $prefix/dosdevices"
  return 1
}
