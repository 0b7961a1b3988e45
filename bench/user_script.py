"""The Python script a user might write instead of patch."""
import fnmatch
import os

with open("WORLD.VIS", "rb") as world:
    header = bytearray(world.read(512))
header[36:40] = b"QVN "
for offset in (324, 328):
    if offset < len(header):
        header[offset] = 0xAA
with open("QVN.VIS", "wb") as set_file:
    set_file.write(header)
for entry in os.scandir("."):
    if fnmatch.fnmatch(entry.name.lower(), "???-qvn?.bgl") and entry.name[7:8] != "3":
        with open(entry.name, "r+b") as scenery:
            scenery.seek(1)
            scenery.write(b"\xaa")
