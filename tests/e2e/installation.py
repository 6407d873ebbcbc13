"""What an installation of the sample setup holds, as the scenarios find it:
the product's key (read from the setup's header), the installation
directories and the record, the services and their programs."""
import _path  # noqa: F401  (the testbench library and its wizard driver)
from resource_ids import setup_string
from wizard import host

KEY = setup_string("SETUP_REG_KEY")  # below HKLM
# The default directory: the Windows drive and the description's tail, the 64-bit one under WOW64.
INSTALL_DIR = {"xp32": "C:\\QZ\\Server\\", "win7-64": "C:\\QZ\\Server64\\"}
FOLDER = INSTALL_DIR["xp32"]
RECORD = FOLDER + "velmserv.ini"  # the installed description, which the removal reads
# The record's file of the directories that the installations made, which a full removal may delete whole.
MADE = setup_string("SETUP_RECORD_CREATED_FILE")
VALUE = "ServerPath"  # the value below KEY that the description names (RegBasePath)
# The sample's services in the order of its description, each with its program below the directory.
SERVICES = {"QzAcquisition": "qzsvc.exe", "QzArchive": "Archive\\qzarc.exe"}
SERVICE_QUERIES = [q for name in SERVICES for q in ("service", name)]  # readback's questions on all of them
NOT_INSTALLED = 1060  # what the service manager answers for a name it does not hold


def rewrite_record(s, old, new, appended=b""):
    """Changes the installed record as anyone who may write the installation
    directory could: its first old becomes new, appended goes at its end.
    Returns the record as it was."""
    path = host(s, RECORD)
    with open(path, "rb") as f:
        original = f.read()
    with open(path, "wb") as f:
        f.write(original.replace(old, new, 1) + appended)
    return original
