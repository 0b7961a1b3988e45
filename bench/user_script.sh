#!/bin/sh
# The shell loop a user might write instead of patch (the set file aside).
for f in ???-QVN?.BGL; do
  printf '\252' | dd of="$f" bs=1 seek=1 conv=notrunc status=none
done
