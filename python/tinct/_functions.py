"""The functions of the registered methods, with signatures and docstrings."""

import functools
import inspect
import textwrap

from . import _methods, _tinct
from ._errors import own_words
from ._methods import Method, Param, snake_case

# A parameter's help when the command's table has none, as its help says it.
_DEFAULT_TEXT = {
    "picture": "optional picture",
    "point": "optional point (x, y)",
    "integer": "an integer",
    "double": "a number",
}
_TYPES = {
    "picture": "array or Image",
    "point": "(x, y)",
    "integer": "int",
    "double": "float",
    "progress": "callable(value, total)",
}


def _signature(method, shape):
    # Pictures after the first, points, progress and objects tinct cannot
    # make may be left out, when everything after them may be too.
    optional = [
        p.kind in ("point", "progress", "nil") or (p.kind == "picture" and i != method.main_picture)
        for i, p in enumerate(method.params)
    ]
    while optional and optional[-1]:
        optional.pop()
    params = [
        inspect.Parameter(
            p.python_name,
            inspect.Parameter.POSITIONAL_OR_KEYWORD,
            default=None if i >= len(optional) else inspect.Parameter.empty,
        )
        for i, p in enumerate(method.params)
    ]
    extras = ([shape.depth] if shape.depth else []) + list(shape.own.values())
    params += [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None) for name in extras]
    if shape.fill_alpha:
        params.append(inspect.Parameter(shape.fill_alpha, inspect.Parameter.KEYWORD_ONLY, default="mask"))
    if shape.mask_mismatch:
        params.append(inspect.Parameter(shape.mask_mismatch, inspect.Parameter.KEYWORD_ONLY, default="error"))
    return inspect.Signature(params)


def _entry(head, text, indent="    "):
    return head + "\n" + textwrap.fill(text, 76, initial_indent=indent, subsequent_indent=indent)


def _docstring(method, signature, shape):
    lines = []
    if method.summary:
        lines += [textwrap.fill(method.summary, 76), ""]
    lines += [f"Declared as {method.declaration}", "", "Parameters", "----------"]
    for i, p in enumerate(method.params):
        optional = signature.parameters[p.python_name].default is None
        kind = _TYPES.get(p.kind, "None")
        head = f"{p.python_name} : {kind}" + (", optional" if optional else "")
        if p.kind == "progress":
            text = ("called with (value, total) as the method reports its progress; an exception it "
                    "raises is raised once the call has finished")
        elif p.kind == "nil":
            text = f"always None: tinct cannot make {p.type_name} objects"
        else:
            text = p.text or (_DEFAULT_TEXT[p.kind] if i != method.main_picture else "the picture")
        lines.append(_entry(head, text))
    if shape.depth:
        lines.append(_entry(
            f"{shape.depth} : int, keyword, optional",
            "the depth in bits the host makes every picture at: 1, 8, 16, 24 or 32 (default 32; a "
            "bool array that a one-bit picture serves, one bit)"))
    if shape.own:
        names = ", ".join(shape.own.values())
        lines.append(_entry(f"{names} : int, keyword, optional",
                            "the depth of one picture, over the depth of every picture"))
    if shape.fill_alpha:
        for p in method.params:
            if p.overlaid < 0:
                continue
            picture = method.params[p.overlaid].python_name
            lines.append(_entry(
                f'{shape.fill_alpha} : "mask" or "ignore", keyword, optional',
                f'"mask" (the default, as the command): when {picture} has an alpha channel and '
                f'{p.python_name} is not given, its alpha is the mask, so that it blends as it looks: '
                f'fully transparent pixels are not blended, half transparent ones half. "ignore": '
                f'{picture} is blended in its stored colours throughout, alpha or not (the command\'s '
                f'--fill-alpha ignore). A {p.python_name} given is the mask either way.'))
            break
    if shape.mask_mismatch:
        lines.append(_entry(
            f'{shape.mask_mismatch} : "error" or "keep", keyword, optional',
            '"error" (the default, as the command): a mask the method will not apply (smaller than '
            'what it must cover, or at a depth it applies no mask at) raises ValueError before the '
            'call. "keep": the method is called anyway, with a tinct.MaskWarning, and its own result '
            'returned (the picture unprocessed, or processed without the mask).'))
    main = method.params[method.main_picture].python_name if method.main_picture >= 0 else None
    lines += ["", "Returns", "-------"]
    lines.append(_entry(
        "array or Image",
        "a new array: bool (h, w) for a one-bit result, uint8 (h, w) for an 8-bit one, (h, w, 3) "
        "for 16, 24 and 32 bits; with the alpha of the main picture as a last channel when it had "
        "one" + (f"; an Image with {main}'s metadata when {main} is an Image" if main else "")))
    lines += ["", "Raises", "------",
              _entry("NoPicture", f"when {method.name} returns no picture, with the reason when one can be told"),
              _entry("TypeError, ValueError", "for an argument of the wrong type, shape or range, before the call" +
                     ("; ValueError for a mask the method will not apply" if shape.mask_mismatch else ""))]
    return "\n".join(lines)


def build(record):
    """The Method and its function, from the extension's record of a method."""
    params = tuple(
        Param(p["name"], snake_case(p["name"]), p["type_name"], p["kind"], own_words(p["text"]), p["serves"],
              p["one_bit_only"], p["overlaid"], p["range"])
        for p in record["params"]
    )
    method = Method(record["name"], snake_case(record["name"]), record["declaration"], record["result"],
                    own_words(record["summary"]), params, tuple(record["mask_depths"]), record["main_picture"],
                    record["makes_grey"])
    shape = _methods.Extras(method)
    signature = _signature(method, shape)

    positional = [p.name for p in signature.parameters.values() if p.kind == p.POSITIONAL_OR_KEYWORD]
    known = frozenset(signature.parameters)
    required = frozenset(p.name for p in signature.parameters.values() if p.default is p.empty)

    def function(*args, **kwargs):
        # The arguments by name as Signature.bind gives them, without its
        # cost of several microseconds a call; whatever does not bind plainly
        # goes to it for its error.
        if len(args) <= len(positional) and kwargs.keys() <= known:
            arguments = dict(zip(positional, args))
            if not kwargs.keys() & arguments.keys():
                arguments.update(kwargs)
                if required <= arguments.keys():
                    return _methods.call(method, arguments)
        try:
            bound = signature.bind(*args, **kwargs)
        except TypeError as e:
            raise TypeError(f"{method.python_name}(): {e}") from None
        return _methods.call(method, bound.arguments)

    function.__name__ = function.__qualname__ = method.python_name
    function.__module__ = "tinct"
    function.__signature__ = signature
    function.__doc__ = _docstring(method, signature, shape)
    function.method = method
    object.__setattr__(method, "function", function)
    return method


@functools.cache
def all_methods():
    return tuple(build(record) for record in _tinct.methods())


def methods():
    """The methods the plug-in registered, in order; each prints as its declaration."""
    return list(all_methods())


def function(name):
    """The function of a method by its registered name (any case) or its Python name."""
    for m in all_methods():
        if m.name.lower() == str(name).lower() or m.python_name == name:
            return m.function
    raise ValueError(f"no method {name} is registered (see tinct.methods())")
