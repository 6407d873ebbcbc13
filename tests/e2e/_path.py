"""Makes the testbench library importable for the end-to-end scenarios."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testbench"))
