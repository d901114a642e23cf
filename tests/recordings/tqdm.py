import time
from tqdm import tqdm
print("fetching sources")
for name in ("alpha", "beta"):
    for i in tqdm(range(2), desc="files " + name, position=0, ncols=60, mininterval=0, ascii=True):
        for j in tqdm(range(2), desc="chunks", position=1, leave=False, ncols=60, mininterval=0, ascii=True):
            time.sleep(0.01)
print("done")
