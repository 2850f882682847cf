#!/usr/bin/env python3
"""Checks a released program or DLL: update.exe (a GUI program), update-handoff.exe (a console program) or
update_handoff.dll (a DLL exporting exactly the names given), for the expected machine, under the size limit,
importing system DLLs only and no display-scale function newer than Windows 7, without debug sections, carrying
the expected version in its version resource, tied to its symbol file by a matching debug link, and signed or
not as expected. Prints one line per finding; exits 1 when any check fails."""
import os
import re
import struct
import subprocess
import sys
import zlib

MACHINES = {"i386": (0x14C, 0x10B), "x86_64": (0x8664, 0x20B)}
# Windows' own DLLs: a static build needs nothing else beside it.
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll", "msimg32.dll",
               "msvcrt.dll", "ole32.dll", "secur32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wininet.dll",
               "ws2_32.dll", "windowscodecs.dll", "version.dll", "winhttp.dll"}
# Display-scale functions that came after Windows 7: imported, Windows 7 would refuse to start the program, so
# it looks them up at run time.
AFTER_WINDOWS_7 = {"GetDpiForWindow", "GetDpiForSystem", "GetDpiForMonitor", "GetSystemMetricsForDpi",
                   "AdjustWindowRectExForDpi", "SystemParametersInfoForDpi", "SetProcessDpiAwareness",
                   "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext", "EnableNonClientDpiScaling"}


def layout(data):
    """Where the PE header, the optional header and the section table start, and the number of sections."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    return pe, pe + 24, pe + 24 + optional_size, count


def sections(data):
    pe, optional, table, count = layout(data)
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    characteristics = struct.unpack_from("<H", data, pe + 22)[0]
    magic = struct.unpack_from("<H", data, optional)[0]
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    security_size = struct.unpack_from("<I", data, directories + 8 * 4 + 4)[0]
    symbols, symbol_count = struct.unpack_from("<II", data, pe + 12)
    strings = symbols + 18 * symbol_count  # where names longer than eight characters are kept, as "/<offset>"
    found = {}
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode("ascii", "replace")
        raw_size, raw_offset = struct.unpack_from("<II", data, entry + 16)
        found[name] = data[raw_offset:raw_offset + raw_size]
    return machine, magic, subsystem, characteristics, found, security_size


def fixed_version(resources):
    at = resources.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    file_ms, file_ls = struct.unpack_from("<II", resources, at + 8)
    return "%d.%d.%d.%d" % (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)


def string_value(resources, key):
    at = resources.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    at += len(key) * 2 + 2
    at += (4 - at % 4) % 4  # values start on a 32-bit boundary
    end = resources.find(b"\0\0", at)
    while end >= 0 and (end - at) % 2:
        end = resources.find(b"\0\0", end + 1)
    return resources[at:end].decode("utf-16-le")


def objdump_listing(exe, machine_name):
    tool = ("i686" if machine_name == "i386" else "x86_64") + "-w64-mingw32-objdump"
    return subprocess.run([tool, "-p", exe], capture_output=True, text=True, check=True).stdout


def imported_dlls(listing):
    return {line.split(":", 1)[1].strip().lower() for line in listing.splitlines() if "DLL Name:" in line}


def imported_functions(listing):
    """The names under each imported DLL's "Hint/Ord Member-Name" heading."""
    names, inside = set(), False
    for line in listing.splitlines():
        if "Member-Name" in line:
            inside = True
        elif inside and re.match(r"\s+[0-9a-fA-F]+\s+\d+\s+\S+", line):
            names.add(line.split()[2])
        else:
            inside = False
    return names


def exported_names(listing):
    """The names in the export table's name pointer table, as a client's linker and GetProcAddress see them."""
    names, inside = [], False
    for line in listing.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            inside = True
        elif inside and line.strip().startswith("["):
            names.append(line.split("]", 1)[1].strip())
        elif inside:
            break
    return sorted(names)


# What update.exe loads before its window shows; every other DLL it uses is delay-imported (its first call loads
# it), as each one costs the start-up time.
WINDOW_DLLS = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}


def kind_checks(kind, subsystem, characteristics, listing, machine_name):
    if kind == "gui":
        early = sorted(imported_dlls(listing) - WINDOW_DLLS)
        return [("a Windows GUI program", subsystem == 2 and not characteristics & 0x2000),
                ("loads only the window's DLLs at start%s" % (": not " + ", ".join(early) if early else ""),
                 not early)]
    if kind == "console":
        return [("a Windows console program", subsystem == 3 and not characteristics & 0x2000)]
    expected = sorted(kind[len("dll:"):].split(","))
    exported = exported_names(listing)
    return [("a DLL", bool(characteristics & 0x2000)),
            ("exports %s only%s" % (", ".join(expected), "" if exported == expected else ": not " + ", ".join(exported)),
             exported == expected)]


def unbound_delay_slots(data, debug, machine_name):
    """Per delay-imported DLL (found by its descriptor's symbol in the symbol file), the slots whose first value is
    not a thunk in .text: the first call through one would jump there (cmake/DelayImports.cmake)."""
    _, optional, table, count = layout(data)
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    base = struct.unpack_from("<Q", data, optional + 24)[0] if wide else struct.unpack_from("<I", data, optional + 28)[0]
    spans = []  # (name, first rva, end rva, file offset)
    for i in range(count):
        entry = table + 40 * i
        size, rva, _, offset = struct.unpack_from("<IIII", data, entry + 8)
        spans.append((data[entry:entry + 8].rstrip(b"\0"), rva, rva + size, offset))

    def at(rva):
        for _, first, end, offset in spans:
            if first <= rva < end:
                return offset + rva - first
        raise ValueError("rva %#x outside the image" % rva)

    text = next((first, end) for name, first, end, _ in spans if name == b".text")
    tool = ("i686" if machine_name == "i386" else "x86_64") + "-w64-mingw32-nm"
    listing = subprocess.run([tool, debug], capture_output=True, text=True, check=True).stdout
    found = {}
    for value, name in re.findall(r"^([0-9a-f]+) \w _+DELAY_IMPORT_DESCRIPTOR_(\S+)$", listing, re.M):
        # The slots' rva, then the names' (one per slot, up to a null).
        slots, names = struct.unpack_from("<II", data, at(int(value, 16) - base) + 12)
        size, form = (8, "<Q") if wide else (4, "<I")
        bad, i = 0, 0
        while struct.unpack_from(form, data, at(names) + i * size)[0]:
            target = struct.unpack_from(form, data, at(slots) + i * size)[0]
            bad += not text[0] <= target - base < text[1]
            i += 1
        found[name] = bad
    return found


def main(exe, debug, version, machine_name, limit, signed, kind):
    data = open(exe, "rb").read()
    machine, magic, subsystem, characteristics, found, security_size = sections(data)
    listing = objdump_listing(exe, machine_name)
    foreign = sorted(imported_dlls(listing) - SYSTEM_DLLS)
    too_new = sorted(imported_functions(listing) & AFTER_WINDOWS_7)
    checks = [("machine and format %s" % machine_name, (machine, magic) == MACHINES[machine_name])]
    checks += kind_checks(kind, subsystem, characteristics, listing, machine_name)
    checks += [
        ("%d bytes, under %d" % (len(data), limit), len(data) < limit),
        ("system DLLs only%s" % (": not " + ", ".join(foreign) if foreign else ""), not foreign),
        ("no import newer than Windows 7%s" % (": " + ", ".join(too_new) if too_new else ""), not too_new),
        ("an Authenticode signature" if signed else "no signature", (security_size > 0) == signed),
        ("no debug sections", not any(name.startswith((".debug", "/")) for name in found)),
        ("file version %s.0 in the fixed version" % version, fixed_version(found.get(".rsrc", b"")) == version + ".0"),
        ("FileVersion %s" % version, string_value(found.get(".rsrc", b""), "FileVersion") == version),
        ("ProductVersion %s" % version, string_value(found.get(".rsrc", b""), "ProductVersion") == version),
    ]
    link = found.get(".gnu_debuglink", b"")
    name = link.split(b"\0", 1)[0].decode("utf-8", "replace")
    crc_at = (len(name) + 1 + 3) // 4 * 4
    crc = struct.unpack_from("<I", link, crc_at)[0] if len(link) >= crc_at + 4 else None
    symbols = open(debug, "rb").read()
    checks.append(("debug link names %s" % os.path.basename(debug), name == os.path.basename(debug)))
    checks.append(("debug link CRC matches the symbol file", crc == zlib.crc32(symbols)))
    checks.append(("the symbol file holds the debug sections", b".debug_info" in symbols))
    if kind == "gui":
        unbound = unbound_delay_slots(data, debug, machine_name)
        wrong = sorted("%s (%d)" % item for item in unbound.items() if item[1])
        checks.append(("%d delay-imported DLLs, every first call through a thunk%s" % (
            len(unbound), ": not " + ", ".join(wrong) if wrong else ""), unbound and not wrong))
    failed = 0
    for what, good in checks:
        print(("ok      " if good else "FAILED  ") + what)
        failed += not good
    return 1 if failed else 0


if __name__ == "__main__":
    kind = sys.argv[7] if len(sys.argv) == 8 else "gui"
    if len(sys.argv) not in (7, 8) or sys.argv[6] not in ("signed", "unsigned") or not (
            kind in ("gui", "console") or kind.startswith("dll:")):
        sys.exit("usage: inspect_pe.py <file> <its .debug file> <version> <i386|x86_64> <size limit> "
                 "<signed|unsigned> [gui|console|dll:<export>,<export>...]")
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6] == "signed",
                  kind))
