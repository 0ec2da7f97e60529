// A file, or the lanes of an EPROM set, put under their names as one: the
// order of the steps, the same on every system, over the steps each
// system writes in its own folder (savesteps.h).
#include "savesteps.h"

namespace varnock {

using namespace saving;

namespace {

// Whether a lane is another name of an earlier lane's file: the later
// would be written over the earlier one.
int onefile(const outname *o, size_t n, size_t &bad)
{
	for (size_t i = 0; i < n; i++)
		for (size_t k = 0; k < i; k++)
			if (o[i].knownid && o[k].knownid && o[i].id == o[k].id) {
				bad = i;
				return lanesareonefile;
			}
	return 0;
}

// Every name checked before anything is made: what each is, and that no
// two of them are one file, nor lanes of a device.
int checkall(outname *o, size_t n, const inputids &in, size_t &bad)
{
	for (size_t i = 0; i < n; i++)
		if (int err = examine(o[i], in)) {
			bad = i;
			return err;
		}
	if (int err = onefile(o, n, bad))
		return err;
	for (size_t i = 0; i < n; i++) {
		// One after the other into a pipe or a device, the lanes would
		// be one stream.
		if (n > 1 && o[i].how == way::device) {
			bad = i;
			return lanesofdevice;
		}
	}
	return 0;
}

// Every temporary file made whole, then every file written in place
// opened, so that each name's writability is known before any of them is
// written over.
int prepare(outname *o, size_t n, const inputids &in, size_t &bad)
{
	for (size_t i = 0; i < n; i++) {
		if (o[i].how != way::replace)
			continue;
		int err = maketemp(o[i]);
		if (err == notemp) {
			o[i].how = way::overwrite;
			continue;
		}
		if (err || (err = filltemp(o[i])) != 0) {
			bad = i;
			return err;
		}
	}
	for (size_t i = 0; i < n; i++)
		if (o[i].how != way::replace)
			if (int err = openinplace(o[i], in)) {
				bad = i;
				return err;
			}
	// Two links that led to no file, to one and the same, are one now.
	return onefile(o, n, bad);
}

// What is written in place, then the last check that no name has become
// an input, then every temporary file under its name.
int commit(outname *o, size_t n, const inputids &in, size_t &bad)
{
	int err = 0;
	for (size_t i = 0; i < n && !err; i++)
		if (o[i].open && (err = writeinplace(o[i])) != 0)
			bad = i;
	for (size_t i = 0; i < n && !err; i++)
		if (o[i].staged && (err = stillnotinput(o[i], in)) != 0)
			bad = i;
	for (size_t i = 0; i < n && !err; i++)
		if (o[i].staged && (err = stillfree(o[i])) != 0)
			bad = i;
	for (size_t i = 0; i < n && !err; i++) {
		if (!o[i].staged)
			continue;
		if ((err = puttemp(o[i])) == refused) {
			removetemp(o[i]);
			o[i].late = true;
			err = 0;
		} else if (err) {
			bad = i;
		}
	}
	// Those whose folder refused the rename over another owner's file,
	// which we may write all the same.
	for (size_t i = 0; i < n && !err; i++)
		if (o[i].late && ((err = openinplace(o[i], in)) != 0 || (err = writeinplace(o[i])) != 0))
			bad = i;
	// A replacement refused after others were made: those given their old
	// files again, so that every name replaced is as it was.
	for (size_t i = 0; i < n; i++)
		if (o[i].put && err)
			putback(o[i]);
		else if (o[i].put)
			dropold(o[i]);
	return err;
}

} // namespace

int savefiles(const char *const *names, const bytesource *bytes, size_t n, FILE *const *in, size_t nin, size_t &bad)
{
	static inputids ids;
	ids.n = 0;
	for (size_t i = 0; i < nin && i < maxinputs; i++)
		if (identify(in[i], ids.id[ids.n]))
			ids.n++;
	n = n < maxlanes ? n : maxlanes;
	bad = 0;
	static outname o[maxlanes];
	for (size_t i = 0; i < n; i++) {
		o[i] = outname{};
		o[i].bytes = &bytes[i];
		o[i].name = names[i];
		o[i].os = osrecord(i);
	}
	int err = checkall(o, n, ids, bad);
	// While the temporary files are filled a signal removes them and ends
	// us; from the first write over an old file to the last rename it
	// waits, so that the names hold every old file or every new one.  A
	// device alone is never waited on: Ctrl-C must end a write that waits
	// for a reader.
	bool device = n == 1 && o[0].how == way::device;
	if (!err) {
		catchstops(o, n);
		err = prepare(o, n, ids, bad);
		if (!device)
			holdstops();
		if (!err)
			err = commit(o, n, ids, bad);
	}
	for (size_t i = 0; i < n; i++) {
		if (o[i].staged)
			removetemp(o[i]);
		if (err && o[i].made)
			unmake(o[i]);
		closeup(o[i]);
	}
	releasestops();
	return err;
}

} // namespace varnock
