from rich.progress import Progress
print("fetching sources")
with Progress(auto_refresh=False) as p:
    a = p.add_task("download", total=3)
    b = p.add_task("unpack", total=3)
    for i in range(3):
        p.update(a, advance=1); p.refresh()
        p.console.print(f"fetched part {i}")
        p.update(b, advance=1); p.refresh()
print("done")
