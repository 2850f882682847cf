#!/bin/busybox sh
# The first process of tools/vm32.sh's guest: mounts the host's root (read-only, a layer in memory over it) and
# the project's folder, runs the run folder's command in the project's folder, leaves its exit code there and
# powers the machine off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
stop() { echo "vm32-init: $*"; dmesg | tail -n 30; poweroff -f; }
for module in $(cat /lib/modules/order); do
    insmod "/lib/modules/$module.ko" 2>/dev/null || echo "vm32-init: module $module did not load"
done
# vm32.KEY=VALUE on the kernel's command line
for argument in $(cat /proc/cmdline); do
    case "$argument" in vm32.*=*) key=${argument%%=*}; eval "option_${key#vm32.}=\${argument#*=}" ;; esac
done
work=${option_work:?} run=${option_run:?}
# The shares appear once the virtio devices are probed.
i=0
while [ $i -lt 100 ] && ! grep -qs hostroot /sys/bus/virtio/drivers/9pnet_virtio/virtio*/mount_tag; do
    sleep 0.1; i=$((i + 1))
done
# Large messages and the page cache for the read-only root: Wine reads thousands of files at each start.
mkdir -p /lower /layer /root
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower || stop "cannot mount the host's root"
mount -t tmpfs -o mode=755,size=3G layer /layer
mkdir -p /layer/upper /layer/work
mount -t overlay -o lowerdir=/lower,upperdir=/layer/upper,workdir=/layer/work overlay /root || stop "cannot mount the layer"
for fs in "proc /proc" "sysfs /sys" "devtmpfs /dev"; do mount -t $fs /root${fs#* }; done
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /root/dev/pts
mount -t tmpfs -o mode=1777 shm /root/dev/shm
mount -t tmpfs -o mode=755 run /root/run
mount -t tmpfs -o mode=1777 tmp /root/tmp       # the host's /tmp stays out of the guest
mount -t tmpfs -o mode=755 mnt /root/mnt
mkdir -p "/root$work"
# mmap: Wine maps files of the shared folder.
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=mmap work "/root$work" || stop "cannot mount the project's folder"
ip link set lo up
hostname vm32
echo "vm32-init: ready $(cut -d' ' -f1 /proc/uptime) s after the kernel started"
chroot /root /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 USER=root VM32=1 /bin/bash -c "cd '$work' && exec /bin/bash '$run/command.sh'" </dev/null
status=$?
echo "$status" > "/root$run/status"
# Servers left running (Wine's, Xvfb, nginx) must not hold the share while it is written back.
kill -9 -1 2>/dev/null
sleep 0.2
sync
umount "/root$work" 2>/dev/null
poweroff -f
