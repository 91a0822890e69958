"""Prints the JSON report of one disc image through the disc_image package."""
import json
import sys

import disc_image

try:
    report = disc_image.inspect(sys.argv[1])
except disc_image.DiscImageError as error:
    sys.exit(error.message)
print(json.dumps(report, separators=(",", ":")))
