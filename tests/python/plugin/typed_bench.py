# A test bench written against the stubs: mypy --strict passes on it where
# the wheel is installed (test_wheel.sh).
import pathlib

import tessavo


def set_volumes(chip: tessavo.Chip, levels: dict[str, int]) -> list[bytes]:
    for name, level in levels.items():
        chip.set(name, [level])
    return [chip.get(name) for name in levels]


def crossover_levels(f0: float) -> list[float]:
    sections: list[tessavo.Section] = tessavo.design("lr4-lowpass", 48000, f0)
    silence: str | None = sections[0].report.silence
    assert silence is None or silence.startswith("The quantised")
    return tessavo.response(sections, 48000, [f0 / 2, f0, f0 * 2])


def capture_writes(chip: tessavo.Chip, config: pathlib.Path) -> int:
    with chip.capture() as log:
        chip.load(config)
    return sum(1 for t in log if t.operation == "write" and t.ok)


def main() -> None:
    with tessavo.Chip() as chip:
        assert set_volumes(chip, {"Master Volume": 0x30}) == [b"\x30"]
        chip.simulation.latency = 0.5
        chip.address = 0x36
        raw: bytes = chip.read(0x07, 1)
        assert raw == b"\x30"
        for reg, name, count in chip.registers:
            assert chip.register(name) == reg and count > 0
    assert len(crossover_levels(1000.0)) == 3


if __name__ == "__main__":
    main()
