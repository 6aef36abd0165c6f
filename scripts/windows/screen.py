#!/usr/bin/env python3
"""Screenshots from a virtual display started with `Xvfb -fbdir`, and their comparison.

    screen.py grab <Xvfb_screen0> <x> <y> <width> <height> <out.png>
    screen.py compare <a.png> <b.png> [<b2.png> ...] [--diff <out.png>] [--tolerance N] [--radius R]
                      [--min-share S] [--max-unmatched U]

`grab` cuts a window's rectangle out of the frame buffer file Xvfb keeps (XWD format, 24-bit
colour in 32-bit pixels) and writes it as a PNG. `compare` prints how far two same-sized pictures
differ: the mean channel difference, the share of pixels whose every channel is within the
tolerance in place, and the share of pixels (of either picture) that have no pixel within the
tolerance anywhere within --radius pixels in the other, which a text drawn a few pixels lower does
not raise but a missing picture does. It optionally writes the difference as a picture and exits 1
when the first share is below --min-share or the second above --max-unmatched. Given several
pictures to compare with (the same animated window at different moments), it compares with the one
that has the most pixels in place and names it. Only the standard library: the comparison runs
where no imaging package is installed.
"""
import argparse
import os
import struct
import sys
import zlib


def read_xwd(path, x, y, width, height):
    with open(path, "rb") as file:
        data = file.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line, colours = fields[0], fields[11], fields[12], fields[19]
    screen_width, screen_height, byte_order = fields[4], fields[5], fields[7]
    if bits_per_pixel != 32 or fields[3] != 24:
        sys.exit("screen: expected a 24-bit display in 32-bit pixels (Xvfb -screen 0 WxHx24)")
    if x < 0 or y < 0 or x + width > screen_width or y + height > screen_height:
        sys.exit(f"screen: {width}x{height}+{x}+{y} lies outside the {screen_width}x{screen_height} screen")
    start = header_size + colours * 12
    rows = []
    for row in range(y, y + height):
        offset = start + row * bytes_per_line + x * 4
        line = data[offset:offset + width * 4]
        pixels = bytearray(width * 3)
        # LSB first: blue, green, red, unused.
        order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
        for channel, source in enumerate(order):
            pixels[channel::3] = line[source::4]
        rows.append(bytes(pixels))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        file.write(chunk(b"IEND", b""))


def read_png(path):
    """Reads the PNGs `grab` writes: 8-bit RGB, not interlaced, any filter."""
    with open(path, "rb") as file:
        data = file.read()
    position, idat = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour_type != 2:
                sys.exit(f"screen: {path}: only 8-bit RGB pictures are read")
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            upper_left = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - upper_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
                line[i] = (line[i] + (left, up, upper_left)[distances.index(min(distances))]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def close(rows_a, rows_b, x, y, other_x, other_y, tolerance):
    a = rows_a[y][x * 3:x * 3 + 3]
    b = rows_b[other_y][other_x * 3:other_x * 3 + 3]
    return all(abs(first - second) <= tolerance for first, second in zip(a, b))


def unmatched_share(rows_a, rows_b, width, height, mismatches, tolerance, radius):
    """The share of the given pixels of A with no pixel of B within `radius` that is close in
    colour: what a shift of a few pixels (another font's metrics) cannot explain."""
    unmatched = 0
    for x, y in mismatches:
        found = False
        for other_y in range(max(0, y - radius), min(height, y + radius + 1)):
            for other_x in range(max(0, x - radius), min(width, x + radius + 1)):
                if close(rows_a, rows_b, x, y, other_x, other_y, tolerance):
                    found = True
                    break
            if found:
                break
        unmatched += not found
    return unmatched / (width * height)


def differences_in_place(rows_a, rows_b, tolerance):
    """The sum of all channel differences, the pixels with a channel off by more than the tolerance,
    and the differences as rows of a picture."""
    total, mismatches, diff_rows = 0, [], []
    for y, (row_a, row_b) in enumerate(zip(rows_a, rows_b)):
        differences = bytes(abs(a - b) for a, b in zip(row_a, row_b))
        total += sum(differences)
        mismatches += [(i // 3, y) for i in range(0, len(differences), 3) if max(differences[i:i + 3]) > tolerance]
        diff_rows.append(bytes(min(255, d * 4) for d in differences))
    return total, mismatches, diff_rows


def compare(first, others, diff_path, tolerance, radius):
    """Compares `first` with the picture of `others` that has the most pixels in place; returns
    that picture's path and the three figures."""
    width, height, rows_a = read_png(first)
    closest = None
    for other in others:
        other_width, other_height, rows_b = read_png(other)
        if (width, height) != (other_width, other_height):
            sys.exit(f"screen: sizes differ: {width}x{height} and {other_width}x{other_height}")
        total, mismatches, diff_rows = differences_in_place(rows_a, rows_b, tolerance)
        if closest is None or len(mismatches) < len(closest[3]):
            closest = (other, rows_b, total, mismatches, diff_rows)
    second, rows_b, total, mismatches, diff_rows = closest
    if diff_path:
        write_png(diff_path, width, height, diff_rows)
    # Both ways: something missing on either side leaves pixels without a counterpart.
    unmatched = max(unmatched_share(rows_a, rows_b, width, height, mismatches, tolerance, radius),
                    unmatched_share(rows_b, rows_a, width, height, mismatches, tolerance, radius))
    return second, total / (width * height * 3), 1 - len(mismatches) / (width * height), unmatched


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    grab = commands.add_parser("grab")
    grab.add_argument("framebuffer")
    for name in ("x", "y", "width", "height"):
        grab.add_argument(name, type=int)
    grab.add_argument("out")
    check = commands.add_parser("compare")
    check.add_argument("first")
    check.add_argument("others", nargs="+", metavar="second")
    check.add_argument("--diff")
    check.add_argument("--tolerance", type=int, default=24)
    check.add_argument("--radius", type=int, default=10)
    check.add_argument("--min-share", type=float, default=0.0)
    check.add_argument("--max-unmatched", type=float, default=1.0)
    args = parser.parse_args()

    if args.command == "grab":
        write_png(args.out, *read_xwd(args.framebuffer, args.x, args.y, args.width, args.height))
        return
    second, mean, share, unmatched = compare(args.first, args.others, args.diff, args.tolerance, args.radius)
    closest = f"closest of {len(args.others)}: {os.path.basename(second)}; " if len(args.others) > 1 else ""
    print(f"{closest}mean channel difference {mean:.2f}; {share * 100:.1f}% of pixels within {args.tolerance} "
          f"in place; {unmatched * 100:.2f}% without a match within {args.radius} px")
    sys.exit(0 if share >= args.min_share and unmatched <= args.max_unmatched else 1)


if __name__ == "__main__":
    main()
