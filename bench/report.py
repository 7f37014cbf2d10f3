#!/usr/bin/env python3
"""Markdown tables from filmcat_bench's JSON output (--benchmark_out=FILE).

    bench/report.py run-100000.json                  one run: times, ratios, memory
    bench/report.py run-10000.json run-100000.json run-1000000.json
                                                     and how each grows with the catalogue
"""
import json
import sys


def runs(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    result = {}
    for b in data["benchmarks"]:
        name, _, size = b["run_name"].removesuffix("/manual_time").rpartition("/films:")
        result[name] = b
    return int(size), result


def ms(value):
    return f"{value:,.3f}" if value < 1 else f"{value:,.1f}" if value < 100 else f"{value:,.0f}"


def one(size, results):
    print(f"| {size:,} films | program, ms | alone, ms | ratio | peak memory, MB | |")
    print("|---|---:|---:|---:|---:|---|")
    for name, b in results.items():
        if b.get("error_occurred"):
            print(f"| {name} | | | | | failed: {b.get('error_message', '')} |")
            continue
        note = []
        if "rss_MB" in b:
            note.append(f"{b['rss_MB']:.0f} MB in use with the window up")
        if "move_us" in b:
            painted = f" with its {b['paints']:.0f} grids painted" if "paints" in b else ""
            note.append(f"{b['move_us']:,.0f} µs a step{painted}")
        if "sqlite_write_ms" in b:
            note.append(f"SQLite alone writing the same rows: {ms(b['sqlite_write_ms'])} ms")
        if "rows" in b:
            rows = int(b["rows"])
            note.append(f"{rows:,} row" + ("" if rows == 1 else "s"))
        print(f"| {name} | {ms(b['real_time'])} | {ms(b['raw_ms'])} | {b['ratio']:.2f} | "
              f"{b['peak_MB']:.0f} | {', '.join(note)} |")


def growth(sized):
    sizes = [size for size, _ in sized]
    print("| | " + " | ".join(f"{s:,} films: ms (ratio)" for s in sizes) + " |")
    print("|---|" + "---:|" * len(sizes))
    for name in sized[0][1]:
        cells = []
        for _, results in sized:
            b = results.get(name)
            cells.append(f"{ms(b['real_time'])} ({b['ratio']:.2f})" if b and not b.get("error_occurred") else "")
        print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    sized = sorted((runs(path) for path in sys.argv[1:]), key=lambda run: run[0])
    if not sized:
        sys.exit(__doc__)
    if len(sized) == 1:
        one(*sized[0])
    else:
        growth(sized)


if __name__ == "__main__":
    main()
