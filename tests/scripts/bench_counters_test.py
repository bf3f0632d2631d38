"""scripts/bench's lines for the counters a goal's runs report, under the goal's line,
and the table --markdown writes of a run's lines.

    python3 bench_counters_test.py <path of scripts/bench>
"""
import importlib.machinery
import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

BENCH = sys.argv.pop(1) if len(sys.argv) > 1 else None


def load_bench():
    loader = importlib.machinery.SourceFileLoader("bench", BENCH)
    spec = importlib.util.spec_from_loader("bench", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def run(name, real_time, index, **counters):
    """One repetition as Google Benchmark writes it in its JSON output."""
    return {"name": name, "family_index": 0, "per_family_instance_index": 0, "run_name": name,
            "run_type": "iteration", "repetitions": 3, "repetition_index": index, "threads": 1,
            "iterations": 1000, "real_time": real_time, "cpu_time": real_time, "time_unit": "ns",
            "label": "a label", **counters}


def aggregate(name, which, **fields):
    return {"name": f"{name}_{which}", "run_name": name, "run_type": "aggregate", "repetitions": 3,
            "threads": 1, "aggregate_name": which, "aggregate_unit": "time", "iterations": 3,
            "real_time": 1.0, "cpu_time": 1.0, "time_unit": "ns", **fields}


class CounterLines(unittest.TestCase):
    def test_each_counter_of_the_goals_runs_gets_its_median_and_spread(self):
        bench = load_bench()
        results = {
            # Counters 10, 14, 12 over the repetitions: median 12, spread
            # (14 - 10) / 12, shown as half of it either way, ±17%.
            "BM_Reactor": [run("BM_Reactor", 90.0, 0, reactor_cpu_ns_per_event=10.0, wakeups_per_event=1),
                           run("BM_Reactor", 100.0, 1, reactor_cpu_ns_per_event=14.0, wakeups_per_event=1),
                           run("BM_Reactor", 95.0, 2, reactor_cpu_ns_per_event=12.0, wakeups_per_event=1)],
            "BM_Engine": [run("BM_Engine", 9.0, 0, items_per_second=2e9),
                          run("BM_Engine", 9.0, 1, items_per_second=2e9)],
            "BM_Pairs": [run("BM_Pairs", 5.0, 0, ratio=1.0, lowest_pair=0.5, highest_pair=2.0),
                         run("BM_Pairs", 5.0, 1, ratio=1.2, lowest_pair=0.7, highest_pair=1.5)],
            "BM_Plain": [run("BM_Plain", 5.0, 0), run("BM_Plain", 6.0, 1)],
            "BM_Summary": [aggregate("BM_Summary", "mean", share=0.5),
                           aggregate("BM_Summary", "median", share=0.4),
                           aggregate("BM_Summary", "stddev", share=0.02)],
            "ratio": [{"run_type": "iteration", "value": 2.5}],
        }
        cases = [
            ("the measured run's counters in name order, then the reference's",
             {"measured": "BM_Reactor/repeats:3", "reference": "BM_Engine"},
             ["        reactor_cpu_ns_per_event: 12 ±17% (3 reps)",
              "        wakeups_per_event: 1 ±0% (3 reps)",
              "        reference's items_per_second: 2e+09 ±0% (2 reps)"]),
            ("the counter the goal judges is its figure, not a line of its own",
             {"measured": "BM_Pairs", "counter": "ratio"},
             ["        highest_pair: 1.75 ±14% (2 reps)",
              "        lowest_pair: 0.6 ±17% (2 reps)"]),
            ("runs without counters", {"measured": "BM_Plain", "reference": "BM_Plain"}, []),
            ("a program that reports aggregates only: the median and twice the deviation",
             {"measured": "BM_Summary"}, ["        share: 0.4 ±5% (3 reps)"]),
            ("a timing program's own figure", {"measured": "ratio"}, []),
        ]
        for what, fields, want in cases:
            with self.subTest(what):
                goal = {"what": what, "goal": "-", "benchmark": "b", **fields}
                self.assertEqual(bench.counter_lines(goal, results), want)


class MarkdownTable(unittest.TestCase):
    LINES = [
        "met     quarn-cli's codec: a layout event [bench_quarn_cli_events]: goal at least half the speed (<= 2.0); "
        "reference BM_Plain; figure 1.05x (18 us ±3% over 17 us ±2%, 5 reps)",
        "        instructions: 1.2e+06 ±1% (5 reps)",
        "MISSED  IPC server round trip [bench_ipc_round_trip] (on one processor, 14): goal at most 1.4x (<= 1.4); "
        "reference BM_RawEchoRoundTrip; figure 1.5x (30 us ±9% over 20 us ±4%, 12 reps)",
        "figure  a | pipe [b]: goal none set; reference none (absolute); figure 3 ms ±1% (5 reps)",
        "no goal bench_other: 3 benchmarks, none with a goal",
        "FAILED  bench_broken: exit status 1\nthe program's last lines",
        "FAILED  c [bench_c]: no run named BM_C",
    ]

    def test_the_table_holds_the_goal_and_failed_lines_as_printed(self):
        bench = load_bench()
        goals = bench.goal_lines(self.LINES)
        table = bench.markdown_table(goals, "Heading.").splitlines()
        self.assertEqual(table[:4], ["Heading.", "", "| | What | Goal | Reference | Figure |", "|---|---|---|---|---|"])
        self.assertEqual(table[4:], [
            "| met | quarn-cli's codec: a layout event [bench_quarn_cli_events] | at least half the speed (<= 2.0) "
            "| BM_Plain | 1.05x (18 us ±3% over 17 us ±2%, 5 reps) |",
            "| MISSED | IPC server round trip [bench_ipc_round_trip] (on one processor, 14) | at most 1.4x (<= 1.4) "
            "| BM_RawEchoRoundTrip | 1.5x (30 us ±9% over 20 us ±4%, 12 reps) |",
            "| figure | a \\| pipe [b] | none set | none (absolute) | 3 ms ±1% (5 reps) |",
            "| FAILED | bench_broken | exit status 1 |  |  |",
            "| FAILED | c [bench_c] | no run named BM_C |  |  |",
        ])
        heading = bench.run_heading(goals, 5, "2026-12-29 10:00", (1.0, 2.5))
        self.assertIn("5 repetitions", heading)
        self.assertIn("a load of 1.0 at the start and 2.5 at the end", heading)
        self.assertTrue(heading.endswith(": 1 met, 1 missed, 2 failed, 1 figures."), heading)

    def test_the_table_replaces_the_one_between_the_marks_and_nothing_else(self):
        bench = load_bench()
        with tempfile.TemporaryDirectory() as folder:
            doc = Path(folder) / "doc.md"
            doc.write_text(f"before\n{bench.MARKDOWN_START}\nold table\n{bench.MARKDOWN_END}\nafter\n")
            bench.write_markdown(doc, "new table")
            self.assertEqual(doc.read_text(),
                             f"before\n{bench.MARKDOWN_START}\nnew table\n{bench.MARKDOWN_END}\nafter\n")
            doc.write_text("no marks\n")
            with self.assertRaises(SystemExit):
                bench.write_markdown(doc, "new table")
            self.assertEqual(doc.read_text(), "no marks\n")


if __name__ == "__main__":
    unittest.main()
