"""What a setup will do on a fresh machine, per configuration: the
directories it makes, the files of each component with their sizes, the
services with their program, start type and dependencies, the shortcuts, the
registry value and the offers of the finish page. Made from the description
as the setup reads it (description.py) and the product tree; printed as text
or written as JSON for the tests and for a product maker's own checks."""
import json

import names
from description import (CONFIGURATIONS, DATA_DIRS, DESCRIPTION, FOLDERS, REGISTRY_KEY, SERVICE_TYPES, START_TYPES,
                         TEXT_CHARS)

RECORD_FILES = [DESCRIPTION, r"Data\Main\brimlet.ini"]


def binary_path(install_dir, service):
    path = "\\".join(p for p in (install_dir.rstrip("\\"), names.join(service.ap or ""), service.bin) if p)
    if service.type & 0x30 and " " in path:
        return f'"{path}"'
    return path


def configuration(description, number, template, title):
    d = description
    install_dir = d.default_dir[template]
    files = []
    for c in d.components:
        if c.section is None:
            continue
        for name in d.tree.files[c.section]:
            sub = d.profile.string(name, "ASubDir")[:TEXT_CHARS]
            files.append({"component": c.name, "path": names.join(c.sub_dir, sub, name),
                          "size": d.tree.size(c.section, name), "offered": bool(c.selectable)})
    dirs = {}
    for path in DATA_DIRS + [f["path"] for f in files]:
        parts = path.split("\\")[:-1] if path not in DATA_DIRS else path.split("\\")
        for i in range(1, len(parts) + 1):
            dirs.setdefault(names.fold("\\".join(parts[:i])), "\\".join(parts[:i]))
    services = []
    for entry in d.tables.get(number, []):
        s = entry.service
        services.append({"name": s.name, "display": dict(s.display), "type": s.type,
                         "type_text": SERVICE_TYPES.get(s.type, "unknown"),
                         "binary": binary_path(install_dir, s), "start": entry.start,
                         "start_text": START_TYPES.get(entry.start, "unknown"),
                         "dependencies": list(entry.dependencies),
                         "started": bool(entry.start_after) and entry.start in (2, 3) and entry.start != -1,
                         "created": entry.start != -1})
    shortcuts = [{"section": sc.section, "folder": sc.csidl, "folder_name": FOLDERS.get(sc.csidl, "?"),
                  "path": dict(sc.path), "target": install_dir + "\\" + names.join(sc.target),
                  "arguments": sc.arguments, "description": dict(sc.description)} for sc in d.shortcuts]
    service_names = {s["name"].lower() for s in services}
    offers = {}
    for language, found in d.offers.items():
        offers[language] = [
            {"caption": o.caption, "kind": o.kind,
             "target": install_dir + "\\" + o.target if o.kind == "open" else o.target,
             "network": o.kind != "open" or not o.target.lower().endswith(".exe")}
            for o in found if o.kind == "open" or o.target.lower() in service_names]
    return {"configuration": number, "template": template, "title": title, "install_dir": install_dir,
            "directories": sorted(dirs.values(), key=str.lower), "files": files, "services": services,
            "shortcuts": shortcuts, "registry": {"key": REGISTRY_KEY, "value": d.reg_value, "data": install_dir},
            "offers": offers, "record": RECORD_FILES}


def make(description):
    d = description
    return {"version": "%d.%d" % d.version if d.version else None, "trademark": d.trademark,
            "names": dict(d.names), "build_time": d.build_time,
            "configurations": [configuration(d, *c) for c in CONFIGURATIONS]}


def write_json(plan, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(plan, f, ensure_ascii=False, indent=1)
        f.write("\n")


def text(plan):
    """The plan for a person: one block per configuration."""
    out = [f"Plan of a fresh installation: {plan['names'].get('en long') or '?'} "
           f"({plan['names'].get('ru long') or '?'}), version {plan['version']}, trademark {plan['trademark']}"]
    for c in plan["configurations"]:
        out.append("")
        out.append(f"== {c['title']} (configuration {c['configuration']}, services of [ISvcs{c['configuration']}])")
        out.append(f"installation directory  {c['install_dir']}")
        out.append("directories             " + ", ".join(c["directories"]))
        out.append("files")
        for f in c["files"]:
            offered = "  (offered with a check box)" if f["offered"] else ""
            out.append(f"  {f['component']:<12} {f['path']:<40} {f['size']:>10} bytes{offered}")
        out.append(f"  {len(c['files'])} files, {sum(f['size'] for f in c['files'])} bytes")
        if c["services"]:
            out.append("services")
            for s in c["services"]:
                deps = ", ".join(s["dependencies"]) or "none"
                start = "started after the installation" if s["started"] else "not started"
                out.append(f"  {s['name']}: {s['binary']}; {s['type_text']} ({s['type']}); start "
                           f"{s['start_text']} ({s['start']}); depends on {deps}; {start}")
                out.append(f"    display name: {s['display']['en']} / {s['display']['ru']}")
        else:
            out.append("services                none")
        out.append("shortcuts (local installations only)")
        for sc in c["shortcuts"]:
            args = f" {sc['arguments']}" if sc["arguments"] else ""
            for language in ("en", "ru"):
                if sc["path"][language]:
                    out.append(f"  {language} {sc['folder_name']} ({sc['folder']})\\{sc['path'][language]} -> "
                               f"{sc['target']}{args}")
        if not c["shortcuts"]:
            out.append("  none")
        r = c["registry"]
        out.append(f"registry                {r['key']} value {r['value']} = {r['data']}\\")
        for language in ("en", "ru"):
            offers = c["offers"].get(language, [])
            out.append(f"offers ({language})" + ("" if offers else "             none"))
            for o in offers:
                network = "" if o["network"] else " (not in network mode)"
                out.append(f"  - {o['caption']}: {o['kind']} {o['target']}{network}")
        out.append("record                  " + ", ".join(c["record"]))
    return "\n".join(out) + "\n"
