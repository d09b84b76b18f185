#!/usr/bin/env python3
"""Reference schedules for pinned_schedules_test.cpp, worked out from the model
equations alone: nothing here is shared with, or read from, the planner.

    python3 tests/planner/reference_schedules.py

prints, for each pinned dive, its run time and its stops (per depth the run time
at the end of the first row and the number of rows, each later row one minute
long), in the form the test holds them. Re-run it and compare
when a planner change moves a pinned schedule: the change must be explained by
a change of the rules written here, never by the planner's own numbers.

The dives are plain ones on purpose (one gas or one diluent at one setpoint,
sea level, salt water, the default rates and stop grid), so the rules needed
stay few:

- descent at 20 m/min in slices of at most one minute, the level in one-minute
  slices; ascent at 9 m/min to the first stop, 3 m/min between stops and
  1 m/min from the last stop (3 m) to the surface, stops on a 3 m grid;
- a stop lasts until the ceiling allows the next grid depth (the surface at
  GF high, or the model's own limit), in chunks of one minute, where the travel
  from the stop before counts towards the minute; before the first stop is
  reached the ascent does not pass the first stop found when it began;
- Bühlmann ZH-L16C with gradient factors (closed-form updates), or the
  linear-exponential kinetics of the Thalmann sets, which give gas off
  linearly while a tension lies above the ambient pressure and the inspired
  pressure below it, at the washout rate;
- a series replays the earlier dive, then the surface interval on air, which
  starts when the earlier dive's run time, rounded up to a whole minute, has
  passed.
"""
import math

PS = 1.01325                 # sea level, bar
K = 10051.81625 / 100000.0   # salt water, bar per metre
WATER_VAPOUR = 0.0627
LN2 = 0.6931471805599453
STEP = 3.0
LAST_STOP = 3.0
RATE_DOWN, RATE_FIRST, RATE_BETWEEN, RATE_SURFACE = 20.0, 9.0, 3.0, 1.0


def p_at(depth):
    return PS + K * depth


def depth_of(pressure):
    return max((pressure - PS) / K, 0.0)


def whole_minutes(t):
    """Run times for the diver: whole minutes rounded up, a run time within
    1e-9 min of a whole minute (a sum of thirds of a minute) counting as it."""
    return math.ceil(t - 1e-9)


# ---- Breathing ----------------------------------------------------------------

def open_circuit(gas):
    f_o2, f_he = gas

    def inspired(p):
        palv = max(p - WATER_VAPOUR, 0.0)
        return (max(1.0 - f_o2 - f_he, 0.0) * palv, f_he * palv)
    return inspired


def loop_at_setpoint(diluent, setpoint):
    f_o2, f_he = diluent
    f_n2 = max(1.0 - f_o2 - f_he, 0.0)

    def inspired(p):
        po2 = min(setpoint, p)
        inert = max(p - WATER_VAPOUR - po2, 0.0)
        share = f_n2 + f_he
        return (inert * f_n2 / share, inert * f_he / share) if share > 0 else (0.0, 0.0)
    return inspired


# ---- Bühlmann ZH-L16C with gradient factors -------------------------------------

ZHL16C = [  # N2 half-time, He half-time, a N2, b N2, a He, b He
    (5.0, 1.88, 1.1696, 0.5578, 1.6189, 0.477), (8.0, 3.02, 1.0, 0.6514, 1.383, 0.5747),
    (12.5, 4.72, 0.8618, 0.7222, 1.1919, 0.6527), (18.5, 6.99, 0.7562, 0.7825, 1.0458, 0.7223),
    (27.0, 10.21, 0.62, 0.8126, 0.922, 0.7582), (38.3, 14.48, 0.5043, 0.8434, 0.8205, 0.7957),
    (54.3, 20.53, 0.441, 0.8693, 0.7305, 0.8279), (77.0, 29.11, 0.4, 0.891, 0.6502, 0.8553),
    (109.0, 41.2, 0.375, 0.9092, 0.595, 0.8757), (146.0, 55.19, 0.35, 0.9222, 0.5545, 0.8903),
    (187.0, 70.69, 0.3295, 0.9319, 0.5333, 0.8997), (239.0, 90.34, 0.3065, 0.9403, 0.5189, 0.9073),
    (305.0, 115.29, 0.2835, 0.9477, 0.5181, 0.9122), (390.0, 147.42, 0.261, 0.9544, 0.5176, 0.9171),
    (498.0, 188.24, 0.248, 0.9602, 0.5172, 0.9217), (635.0, 240.0, 0.2327, 0.9653, 0.5119, 0.9267),
]


class Buhlmann:
    def __init__(self, gf_low, gf_high):
        self.gf_low, self.gf_high = gf_low, gf_high

    def surface(self):
        n2 = max(PS - WATER_VAPOUR, 0.0) * 0.7902
        return [[n2] * 16, [0.0] * 16]

    def stay(self, s, t, pi, p):
        for g in (0, 1):
            for i, row in enumerate(ZHL16C):
                s[g][i] = pi[g] + (s[g][i] - pi[g]) * 2.0 ** (-t / row[g])

    def ramp(self, s, t, pi0, pi1, p0, p1):
        for g in (0, 1):
            rate = (pi1[g] - pi0[g]) / t
            for i, row in enumerate(ZHL16C):
                kk = LN2 / row[g]
                s[g][i] = pi0[g] + rate * (t - 1 / kk) - (pi0[g] - s[g][i] - rate / kk) * math.exp(-kk * t)

    def surface_interval(self, s, t):
        n2 = max(PS - WATER_VAPOUR, 0.0) * 0.7902
        self.stay(s, t, (n2, 0.0), PS)

    def ceiling(self, s, gf):
        best = PS
        for i, (_, _, an, bn, ah, bh) in enumerate(ZHL16C):
            pn, ph = s[0][i], s[1][i]
            a, b = (an, bn) if pn + ph < 1e-12 else ((an * pn + ah * ph) / (pn + ph), (bn * pn + bh * ph) / (pn + ph))
            best = max(best, (pn + ph - a * gf) / (gf / b + 1 - gf))
        return depth_of(best)

    def first_stop(self, s):
        c = self.ceiling(s, self.gf_low)
        return math.ceil(c / STEP) * STEP if c > 0.1 else 0.0

    def stop_ceiling(self, s, d, next_depth, first_stop):
        if next_depth < 0.01 or first_stop <= 0:
            gf = self.gf_high
        else:
            gf = self.gf_low + (self.gf_high - self.gf_low) * min(max((first_stop - d) / first_stop, 0.0), 1.0)
        return self.ceiling(s, gf)


# ---- Thalmann linear-exponential sets ------------------------------------------

def fsw(v):
    return v * (1.01325 / 33)


# half-time, washout factor, M0 (fsw), slope; helium half-time = N2 half-time / he_divisor
VVAL79 = dict(rows=[(h, 1.0, m0, 1.0) for h, m0 in
                    [(5, 99.3), (10, 87.7), (20, 78.0), (40, 56.0), (80, 48.5), (120, 45.5), (160, 44.5),
                     (200, 44.0), (240, 43.5)]], he_divisor=2.65)
XVAL_HE_9_040 = dict(rows=[(10, 1.0, 85.0, 1.0), (20, 2.0, 64.0, 1.0), (20, 0.67, 83.0, 1.0), (120, 1.0, 41.731, 2.0),
                           (200, 1.0, 38.274, 1.188)], he_divisor=1.0)
XVAL_HE_8_023 = dict(rows=[(10, 1.0, 66.016, 1.0), (20, 0.67, 82.825, 1.0), (210, 1.0, 34.165, 1.0)],
                     he_divisor=1.0)


def lem(x, pi, p, half_time, washout, t):
    """One gas of one compartment over t minutes at ambient pressure p."""
    k = LN2 / half_time
    kw = washout * k
    if pi >= p or p >= x:
        r = kw if x > pi else k
        return math.exp(-r * t) * (x - pi) + pi
    slope = (p - pi) * -kw        # linear off-gassing while above the ambient pressure
    linear = x + t * slope
    if p < linear:
        return linear
    tc = min(max((p - x) / slope, 0.0), t) if abs(slope) > 1e-15 else t
    return math.exp((t - tc) * -kw) * (p - pi) + pi


class Thalmann:
    def __init__(self, table):
        self.rows = table["rows"]
        self.he_divisor = table["he_divisor"]

    def surface(self):
        n2 = max(PS - WATER_VAPOUR, 0.0) * 0.7902
        return [[n2] * len(self.rows), [0.0] * len(self.rows)]

    def stay(self, s, t, pi, p):
        for i, (half, washout, _, _) in enumerate(self.rows):
            s[0][i] = lem(s[0][i], pi[0], p, half, washout, t)
            s[1][i] = lem(s[1][i], pi[1], p, half / self.he_divisor, washout, t)

    def ramp(self, s, t, pi0, pi1, p0, p1):
        n = min(max(int(math.floor(10 * t + 0.5)), 2), 30)
        for i in range(n):
            f = (i / n + (i + 1) / n) / 2
            self.stay(s, t / n, (pi0[0] + (pi1[0] - pi0[0]) * f, pi0[1] + (pi1[1] - pi0[1]) * f), p0 + f * (p1 - p0))

    def surface_interval(self, s, t):
        self.stay(s, t, (max(PS - WATER_VAPOUR, 0.0) * 0.7902, 0.0), PS)

    def ceiling_pressure(self, s):
        return max([PS] + [(s[0][i] + s[1][i] - fsw(m0)) / slope + PS for i, (_, _, m0, slope) in enumerate(self.rows)])

    def first_stop(self, s):
        m = self.ceiling_pressure(s)
        return math.ceil(depth_of(m) / STEP) * STEP if m > PS + 1e-6 else 0.0

    def stop_ceiling(self, s, d, next_depth, first_stop):
        return depth_of(self.ceiling_pressure(s))


# ---- The dive ----------------------------------------------------------------------

def plan(model, depth, minutes, inspired, tissues=None):
    """Descent, level and ascent; returns the stop rows and the run time."""
    s = tissues if tissues is not None else model.surface()
    t = 0.0
    remaining, at = depth / RATE_DOWN, 0.0
    while remaining > 1e-9:
        dt = min(remaining, 1.0)
        end = min(at + RATE_DOWN * dt, depth)
        model.ramp(s, dt, inspired(p_at(at)), inspired(p_at(end)), p_at(at), p_at(end))
        t += dt
        remaining -= dt
        at = end
    left = minutes
    while left > 0:
        dt = min(left, 1.0)
        model.stay(s, dt, inspired(p_at(depth)), p_at(depth))
        t += dt
        left -= dt

    d = depth
    first_stop = model.first_stop(s)
    stops, stopped, at_stop = [], False, 0.0
    while d > 0.01:
        n = 0.0 if d <= LAST_STOP + 0.01 else max(math.floor((d - 1e-9) / STEP) * STEP, LAST_STOP)
        c = model.stop_ceiling(s, d, n, first_stop)
        required = math.ceil(c / STEP) * STEP if c > 0 else 0.0
        committed = first_stop - 0.01 if required > 0.01 and not stopped else -0.01
        if n < required - 0.01 or (stopped and at_stop < 1.0) or n < committed:
            chunk = 1.0 - at_stop if at_stop < 1.0 else 1.0
            model.stay(s, chunk, inspired(p_at(d)), p_at(d))
            t += chunk
            stops.append((d, t))
            at_stop += chunk
            stopped = True
            continue
        if d <= LAST_STOP + 0.01:
            rate = RATE_SURFACE
        elif stopped or (first_stop > 0 and d <= first_stop + 0.01):
            rate = RATE_BETWEEN
        else:
            rate = RATE_FIRST
        travel = (d - n) / rate
        model.ramp(s, travel, inspired(p_at(d)), inspired(p_at(n)), p_at(d), p_at(n))
        t += travel
        at_stop = travel if stopped else 0.0
        d = n
    return stops, t, s


def series(model, first, second, start_of_second, inspired):
    """Two dives of a day: the first from the surface, the second after the
    surface interval that the start times and the first run time leave."""
    _, t1, s = plan(model, first[0], first[1], inspired)
    interval = start_of_second - whole_minutes(t1)
    model.surface_interval(s, interval)
    stops, t2, _ = plan(model, second[0], second[1], inspired, s)
    return t1, interval, stops, t2


def show(ident, name, stops, runtime, extra=""):
    """One pinned dive: per stop depth the run time at the end of its first row
    and the number of rows, every row after the first one minute long."""
    print(f"// {name}: run time {runtime!r}, {whole_minutes(runtime)} min{extra}.")
    print(f"const Reference {ident}{{{runtime!r}, {{")
    for depth in sorted({d for d, _ in stops}, reverse=True):
        times = [t for d, t in stops if d == depth]
        assert all(abs(b - a - 1.0) < 1e-9 for a, b in zip(times, times[1:]))
        print(f"    {{{depth:g}, {times[0]!r}, {len(times)}}},")
    print("}};")


def main():
    air = (0.21, 0.0)
    stops, t, _ = plan(Thalmann(VVAL79), 40, 30, open_circuit(air))
    show("kVval79", "VVal-79, 40 m for 30 min on air", stops, t)

    heliox = (0.10, 0.90)
    stops, t, _ = plan(Thalmann(XVAL_HE_9_040), 60, 30, loop_at_setpoint(heliox, 1.3))
    show("kXvalHe9040", "XVal-He-9_040, 60 m for 30 min on a 10/90 loop at 1.3 bar", stops, t)
    stops, t, _ = plan(Thalmann(XVAL_HE_8_023), 60, 30, loop_at_setpoint(heliox, 1.3))
    show("kXvalHe8023", "XVal-He-8_023, 60 m for 30 min on a 10/90 loop at 1.3 bar", stops, t)

    t1, si, stops, t2 = series(Buhlmann(0.3, 0.8), (40, 25), (30, 25), 120, open_circuit(air))
    show("kBuhlmannSecondDive", "Bühlmann GF 30/80, 30 m for 25 min on air 120 min after the start of 40 m for 25 min", stops, t2,
         f"; the first dive {t1!r}, {whole_minutes(t1)} min, then {si} min on the surface")

    t1, si, stops, t2 = series(Thalmann(VVAL79), (30, 30), (30, 25), 100, open_circuit(air))
    show("kVval79SecondDive", "VVal-79, 30 m for 25 min on air 100 min after the start of 30 m for 30 min", stops, t2,
         f"; the first dive {t1!r}, {whole_minutes(t1)} min, then {si} min on the surface")


if __name__ == "__main__":
    main()
