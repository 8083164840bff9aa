# What tools read from the package: signatures, and stubs that match the runtime.
import ast
import inspect
import pathlib
import typing

import tessavo

STUBS = pathlib.Path(tessavo.__file__).with_name("__init__.pyi")


def stub_signatures():
    """{"design": [params], "Chip.get": [params], ...} from the stubs."""
    found = {}

    def params(f):
        a = f.args
        star = [a.vararg] if a.vararg else []
        stars = [a.kwarg] if a.kwarg else []
        return [p.arg for p in a.posonlyargs + a.args + star + a.kwonlyargs + stars]

    for node in ast.parse(STUBS.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = params(node)
        elif isinstance(node, ast.ClassDef):
            found[node.name] = None
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    prop = any(isinstance(d, (ast.Name, ast.Attribute)) for d in item.decorator_list)
                    found[f"{node.name}.{item.name}"] = None if prop else params(item)
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                found[target.id] = None
        elif isinstance(node, ast.AnnAssign):
            found[node.target.id] = None
    return found


def runtime(name):
    owner, _, attr = name.partition(".")
    return getattr(getattr(tessavo, owner), attr) if attr else getattr(tessavo, owner)


def test_every_function_and_method_has_the_signature_the_stubs_give():
    stubs = stub_signatures()
    for name, params in stubs.items():
        obj = runtime(name)   # every name of the stubs is there at run time
        if params is None:
            continue
        if name.endswith(".__init__"):
            obj = tessavo.Chip
            params = params[1:]
        got = list(inspect.signature(obj).parameters)
        assert got == params, name


def test_every_public_name_at_run_time_is_in_the_stubs():
    stubs = stub_signatures()
    public = {n for n in dir(tessavo) if not n.startswith("_")}
    assert public - set(stubs) == set()
    for cls in (tessavo.Chip, tessavo.Simulation, tessavo.Transaction):
        for n in dir(cls):
            if not n.startswith("_"):
                assert f"{cls.__name__}.{n}" in stubs, f"{cls.__name__}.{n}"


def test_bound_methods_and_defaults_read_as_python_ones():
    with tessavo.Chip() as c:
        assert str(inspect.signature(c.dump)) == "(first=None, last=None)"
        assert str(inspect.signature(c.set)) == "(reg, data)"
    assert str(inspect.signature(tessavo.design)) == "(type, fs, f0, q=0.7071, slope=1.0, gain=0.0)"
    assert tessavo.Chip.__module__ == "tessavo" and tessavo.Section.__module__ == "tessavo"
    assert set(tessavo.Register.__args__) == {typing.SupportsIndex, str}


def test_every_method_the_classes_define_has_a_signature():
    classes = [getattr(tessavo, n) for n in dir(tessavo) if isinstance(getattr(tessavo, n), type)]
    for cls in classes:
        if issubclass(cls, BaseException):
            continue
        for name, member in vars(cls).items():
            if callable(member) and name not in {"__new__"}:
                inspect.signature(getattr(cls, name))   # ValueError when it has none
