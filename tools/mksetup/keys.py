"""The keys the setup reads, by kind of section: the one table that the check
of unknown keys and docs/description.md (its "`[kind]` key" tables) follow;
tests/mksetup holds the two to each other.

A key that ends in N takes a trademark number in its place (elnk0, lnk1).
"""
import difflib
import re

# kind of section (as docs/description.md names it) -> keys the setup reads there
SECTION_KEYS = {
    "[Info]": ("Version", "BuildTime", "RegBasePath", "NewInstDir", "InstTime", "Cprt"),
    "[CprtN]": ("6", "0DefaultInstDir", "0DefaultInstDir64", "SetupExePfx"),
    "[names]": ("ProductName", "ProductNameR", "ProductLongName", "ProductLongNameR", "E-Mail", "Publisher"),
    "[Sec.Name]": ("une", "un", "d", "au", "snf", "se", "anp"),
    "[file]": ("ASubDir", "Dir", "Type", "Utm"),
    "[shortcut]": ("elnkN", "lnkN", "spf", "spf95", "trg", "edsc", "dsc", "arg"),
    "[Svc.key]": ("n", "bin", "ap", "dne", "dnr", "t"),
    "[Svcenv.settings]": ("s", "sts", "d"),
}
NUMBER = "(?:0|[1-9][0-9]*)"  # as "%u" writes it: elnk00 is never read


def _pattern(key):
    if key.endswith("N"):
        return re.compile(re.escape(key[:-1]) + NUMBER, re.IGNORECASE)
    return re.compile(re.escape(key), re.IGNORECASE)


def known(kind, key):
    return any(_pattern(k).fullmatch(key) for k in SECTION_KEYS[kind])


def kinds_of(key):
    """The kinds of section that read a key of that name."""
    return [kind for kind in SECTION_KEYS if known(kind, key)]


def nearest(kinds, key):
    """The known key of those kinds of section that key most likely misspells,
    or None. The same letters in another order (two swapped) come first, then
    difflib's closest; a key with N is offered with the number the key has."""
    digits = re.search(r"[0-9]*\Z", key).group() or "0"
    candidates = []
    for kind in kinds:
        for k in SECTION_KEYS[kind]:
            name = k[:-1] + digits if k.endswith("N") else k
            if name not in candidates:
                candidates.append(name)
    folded = {c.lower(): c for c in candidates}
    swapped = [c for c in candidates if sorted(c.lower()) == sorted(key.lower())]
    if swapped:
        return swapped[0]
    close = difflib.get_close_matches(key.lower(), list(folded), n=1, cutoff=0.6)
    return folded[close[0]] if close else None
